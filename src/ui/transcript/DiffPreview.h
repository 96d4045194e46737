#pragma once

#include "ui/transcript/StyledText.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvane::transcript {

// Line limits of the change previews of Write and Edit calls.
inline constexpr int kWritePreviewLines = 8;
inline constexpr int kEditPreviewLines = 5;
inline constexpr qreal kDiffFontSize = 10;

// One shown line of a change preview, its prefix included.
struct DiffLine {
    QString text;
    bool isAddition = false;

    friend bool operator==(const DiffLine &a, const DiffLine &b)
    {
        return a.text == b.text && a.isAddition == b.isAddition;
    }
};

// The lines of a text split at every line break ("\r\n" counts as one).
QStringList splitPreviewLines(const QString &text);

// The first `maxLines` lines as prefix + " " + line, then "... (N more lines)" when some are left.
std::vector<DiffLine> diffLines(const QString &text, const QString &prefix, int maxLines);

// Green for an addition, red for a line that begins with "-", grey otherwise (the note).
StyleColor diffLineColor(const DiffLine &line);

// The monospaced preview font at the current text-size scale.
QFont diffPreviewFont();

// The measured forms of the previews: exactly the lines the view shows, one per line.
StyledText writePreviewText(const QString &content);
StyledText editPreviewText(const std::optional<QString> &oldString, const std::optional<QString> &newString);

} // namespace corvane::transcript
