#pragma once

#include "ui/overview/OverviewValues.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace corvane::design {
class KestoButton;
}

namespace corvane::ui {

class OverviewCard;
class OverviewSectionLabel;

// One memory file: its name, source and two lines of preview. A click opens it; the folder button
// (shown under the pointer) shows it in the file manager instead.
class OverviewMemoryCard : public QWidget
{
    Q_OBJECT
public:
    OverviewMemoryCard(const MemoryFileInfo &file, QWidget *parent = nullptr);

    const MemoryFileInfo &file() const { return m_file; }
    OverviewCard *card() const { return m_card; }
    design::KestoButton *revealButton() const { return m_reveal; }
    bool isHovered() const;
    qreal revealOpacity() const;

Q_SIGNALS:
    void openRequested();
    void revealRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    MemoryFileInfo m_file;
    OverviewCard *m_card;
    design::KestoButton *m_reveal;
};

// The project's memory files as cards, or one line when there are none.
class OverviewMemorySection : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewMemorySection(QWidget *parent = nullptr);

    void setMemoryFiles(const QList<MemoryFileInfo> &files);
    QList<OverviewMemoryCard *> cards() const;
    OverviewSectionLabel *heading() const { return m_heading; }
    // The empty line's label while no file is listed.
    QLabel *emptyLabel() const { return m_emptyLabel; }

Q_SIGNALS:
    void openMemoryFile(const corvane::MemoryFileInfo &file);
    void revealInFileManager(const QUrl &path);

private:
    void rebuild();

    QList<MemoryFileInfo> m_files;
    bool m_built = false;
    OverviewSectionLabel *m_heading;
    QVBoxLayout *m_cardsLayout;
    QLabel *m_emptyLabel = nullptr;
};

} // namespace corvane::ui
