#pragma once

#include "ui/transcript/RowParts.h"

namespace corvane::design {
class KestoButton;
}

namespace corvane::transcript {

class TextBlockWidget;

// A system line: centred and secondary, or red and left-aligned for an error.
class SystemMessageView : public RowWidget
{
    Q_OBJECT
public:
    explicit SystemMessageView(QWidget *parent = nullptr);
    void configure(const QString &content, bool isError);

    QString content() const { return m_content; }
    bool isError() const { return m_isError; }
    TextBlockWidget *textView() const { return m_text; }

protected:
    int doLayout(int width, bool apply) const override;

private:
    void render();

    QString m_content;
    bool m_isError = false;
    TextBlockWidget *m_text;
};

// An authentication error: the red line and a "Login Again" button under it.
class AuthErrorMessageView : public RowWidget
{
    Q_OBJECT
public:
    explicit AuthErrorMessageView(QWidget *parent = nullptr);
    void setContent(const QString &content);

    QString content() const { return m_content; }
    design::KestoButton *loginButton() const { return m_button; }
    TextBlockWidget *textView() const { return m_text; }

Q_SIGNALS:
    void onLogin();

protected:
    int doLayout(int width, bool apply) const override;

private:
    void render();

    QString m_content;
    TextBlockWidget *m_text;
    design::KestoButton *m_button;
};

} // namespace corvane::transcript
