#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

// The sheet that asks for the address of a remote to add as "origin". It never closes itself: the
// host closes it on cancel and after a successful add, and shows git's message in it when the add
// failed.
class AddRemoteSheet : public QDialog
{
    Q_OBJECT
public:
    static const char *placeholderURL;

    explicit AddRemoteSheet(QWidget *parent = nullptr);

    QLineEdit *urlField() const { return m_url; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Git's message after a failed add; empty text hides it.
    void setError(const QString &message);
    QString error() const;
    // Runs the add step: nothing for a blank address, else addRequested with the trimmed one.
    void confirm();

public slots:
    void reject() override; // Escape

signals:
    void addRequested(const QString &url);
    void cancelRequested();

private:
    void sync();

    QLineEdit *m_url;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_add;
};

} // namespace corvane
