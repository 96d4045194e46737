#pragma once

#include <QWidget>

namespace corvane::design {

class KestoButton;

// The question an editor shows when another program wrote its file under unsaved edits: which
// text stays, the user's ("Keep My Text", saved over the file) or the file's ("Use the File").
class ChangedOnDiskBar : public QWidget
{
    Q_OBJECT
public:
    explicit ChangedOnDiskBar(QWidget *parent = nullptr);

    KestoButton *keepButton() const { return m_keep; }
    KestoButton *useFileButton() const { return m_useFile; }

Q_SIGNALS:
    void keepMyText();
    void useTheFile();

private:
    KestoButton *m_keep;
    KestoButton *m_useFile;
};

} // namespace corvane::design
