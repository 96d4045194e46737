#pragma once

#include <QColor>
#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

namespace corvane::profiles {

// The frame the sign-in and API-key sheets share: a header row (symbol, title over subtitle), a
// divider, the body, a divider and a footer row. Fonts follow the text-size setting.
struct SignInSheetFrame {
    QLabel *title = nullptr;
    QLabel *subtitle = nullptr;
    QBoxLayout *body = nullptr;
    QBoxLayout *footer = nullptr; // starts with a stretch

    // Lays the frame out on `sheet`; `bodyMargins` pads the body.
    static SignInSheetFrame build(QWidget *sheet, const QString &symbol, const QColor &symbolColor,
                                  const QString &title, const QString &subtitle, int bodyMargins);
};

// A horizontal hair line in the separator colour.
QWidget *makeDivider(QWidget *parent);

} // namespace corvane::profiles
