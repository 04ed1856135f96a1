// The password set-up keyboard: every byte is a virtual-key code. Whatever the keys, the typed password is
// 0..15 characters from a-z, 0-9 and the blank, the mask shows as many asterisks, and the dialog is in
// one of its three states; it saves only a confirmed entry and never reacts after it has closed.
// The first byte's low bit tells whether a password ("abc") is stored.

#include "data/passwordsetup.h"
#include "fuzzcheck.h"

#include <cstdint>

namespace {

bool typeable(QChar ch)
{
    return (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u' ';
}

QString keysOf(const uint8_t *data, size_t size)
{
    QString keys;
    for (size_t i = 0; i < size; ++i)
        keys += QString::number(data[i]) + u' ';
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool stored = data[0] & 1;
    const QString context = keysOf(data, size);
    PasswordSetup setup{!stored, [](const QString &typed) { return typed == QStringLiteral("abc"); }};
    check(setup.state() == (stored ? PasswordSetup::State::CurrentPassword : PasswordSetup::State::NewPassword),
          "opening state", context);

    QString firstEntry;
    for (size_t i = 1; i < size; ++i) {
        const PasswordSetup::State before = setup.state();
        const QString typedBefore = setup.typedText();
        const PasswordSetup::KeyResult result = setup.press(data[i]);

        const int length = setup.typedLength();
        check(length >= 0 && length <= PasswordSetup::MaxLength, "0 to 15 characters", context);
        check(setup.typedText().size() == length, "the typed text is as long as what counts", context);
        for (QChar ch : setup.typedText())
            check(typeable(ch), "only a-z, 0-9 and the blank are typed", context);
        check(setup.mask() == QString(length, u'*'), "one asterisk per character", context);
        const int state = int(setup.state());
        check(state >= 1 && state <= 3, "one of the three states", context);
        check(result.prompt == setup.prompt() && result.mask == setup.mask() && result.message == setup.message(),
              "the result carries the lines", context);
        check(!(result.beep && result.outcome != PasswordSetup::Outcome::Stay), "no beep on the way out", context);

        if (before == PasswordSetup::State::NewPassword && data[i] == 13)
            firstEntry = typedBefore;
        if (result.outcome == PasswordSetup::Outcome::Save) {
            check(before == PasswordSetup::State::TypedAgain && data[i] == 13, "saved only by Enter when typed again",
                  context);
            check(setup.typedText() == firstEntry, "the saved password is the one typed twice", context);
        }
        if (result.outcome == PasswordSetup::Outcome::Cancel)
            check(data[i] == 27, "only Esc cancels", context);
        if (result.outcome != PasswordSetup::Outcome::Stay)
            break; // the dialog has closed
    }
    return 0;
}
