#pragma once

#include "model/Profile.h"
#include "services/ProfileAuthMonitor.h"
#include "ui/sidebar/SidebarPresenter.h"

#include <QWidget>

#include <optional>

class QLabel;
class QMenu;

namespace corvane {

namespace design {
class AnimatedValue;
class KestoMenuButton;
} // namespace design

// "person.fill" → "Person", "building.2.fill" → "Building 2".
QString iconTitle(const QString &symbol);

// One profile as a compact header row: badge, name, and every per-profile action in one menu,
// offered as the context menu and by an ellipsis button shown while the pointer is over the row.
// The row changes nothing itself: each chosen item is reported through the header's signals.
class ProfileHeaderRowView : public ProfileHeaderWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 32;

    ProfileHeaderRowView(store::Ref<Profile> profile, ProfileAuthMonitor::AuthState authState,
                         QWidget *parent = nullptr);

    // The sidebar's row, before the profile's sign-in state is known.
    static ProfileHeaderRowView *forSidebar(store::Ref<Profile> profile, QWidget *parent);

    void setAuthState(const ProfileAuthMonitor::AuthState &state) override;
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    // A new menu with the row's actions (the context menu and the ellipsis button show the same).
    QMenu *makeMenu(QWidget *parent);
    design::KestoMenuButton *ellipsisButton() const { return m_more; }
    QLabel *nameLabel() const { return m_name; }
    // The badge's text: the icon symbol's name or the initial, and its font.
    QString badgeGlyph() const;
    QFont badgeFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void render();
    void fillMenu(QMenu *menu);

    store::Ref<Profile> m_profile;
    ProfileAuthMonitor::AuthState m_authState;
    bool m_hovered = false;
    design::AnimatedValue *m_hover;
    QWidget *m_badge;
    QLabel *m_name;
    design::KestoMenuButton *m_more;
};

} // namespace corvane
