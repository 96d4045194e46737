#pragma once

#include "model/Skill.h"
#include "platform/store/Record.h"

#include <QListView>

class QMenu;

namespace corvane {

class SkillCardDelegate;
class SkillCardListModel;
struct SkillCardData;

// The grid of skill cards: two flexible columns, at most 800 wide and centred, scrolling
// vertically. A click selects a card; its context menu shows the file in the file manager, clones
// or deletes the skill.
class SkillsGridView : public QListView
{
    Q_OBJECT
public:
    explicit SkillsGridView(QWidget *parent = nullptr);

    SkillCardListModel *cardModel() const { return m_model; }
    SkillCardDelegate *cardDelegate() const { return m_delegate; }
    void setCards(std::vector<SkillCardData> cards);
    // The context menu of a card, as it opens on a secondary click.
    QMenu *makeMenu(int row, QWidget *parent);

Q_SIGNALS:
    void selectRequested(const store::Ref<Skill> &skill);
    void cloneRequested(const store::Ref<Skill> &skill);
    void deleteRequested(const store::Ref<Skill> &skill);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void relayout();

    SkillCardListModel *m_model;
    SkillCardDelegate *m_delegate;
};

} // namespace corvane
