#pragma once

// The maker's web site, shown and opened by the about box and the report window.
inline constexpr const char *makerWebAddress = "https://www.quendal.com.br";
