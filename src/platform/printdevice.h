#pragma once

#include <QString>
#include <vector>

// A page-oriented text device addressed in twips, with exactly the operations the printed cash book uses.
// Every operation reports failure; the print stops at the first one.
class PrintDevice
{
public:
    struct Item
    {
        QString text;
        int column{0}; // 1-based column of the current font's average character width; 0: after the previous item
    };

    virtual ~PrintDevice() = default;

    virtual bool killDoc() = 0;
    virtual bool setFontName(const QString &face) = 0;
    virtual bool setFontSize(double points) = 0;
    virtual bool setFontBold(bool bold) = 0;
    virtual bool setScaleTop(double twips) = 0;
    virtual bool setScaleLeft(double twips) = 0;
    virtual bool setCurrentY(double twips) = 0;
    // Prints the items left to right and moves one line of the current font down; no items: an empty line.
    virtual bool printLine(const std::vector<Item> &items) = 0;
    virtual bool newPage() = 0;
    virtual bool endDoc() = 0;
};
