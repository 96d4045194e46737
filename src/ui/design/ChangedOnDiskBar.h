#pragma once

#include <QWidget>

class QLabel;

namespace corvane::design {

class KestoButton;

// The question an editor shows when another program wrote its file under unsaved edits: which
// text stays, the user's ("Keep My Text", saved over the file) or the file's ("Use the File").
// When the file was deleted (or renamed away) it says so instead, and offers to write the text
// there again ("Save Again") or to close it ("Close").
class ChangedOnDiskBar : public QWidget
{
    Q_OBJECT
public:
    explicit ChangedOnDiskBar(QWidget *parent = nullptr);

    // The deleted file's wording and answers, or the changed file's.
    void setDeleted(bool deleted);
    bool isDeleted() const { return m_deleted; }
    QString text() const;

    KestoButton *keepButton() const { return m_keep; }
    KestoButton *useFileButton() const { return m_useFile; }
    KestoButton *saveAgainButton() const { return m_saveAgain; }
    KestoButton *closeButton() const { return m_close; }

Q_SIGNALS:
    void keepMyText();
    void useTheFile();
    void saveAgain();
    void closeFile();

private:
    QLabel *m_text;
    KestoButton *m_keep;
    KestoButton *m_useFile;
    KestoButton *m_saveAgain;
    KestoButton *m_close;
    bool m_deleted = false;
};

} // namespace corvane::design
