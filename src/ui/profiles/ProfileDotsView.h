#pragma once

#include "ui/profiles/ProfileDotDropDelegate.h"
#include "ui/sidebar/SidebarPresenter.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDrag;
class QHBoxLayout;
class QMenu;

namespace corvane {

namespace design {
class AnimatedValue;
}

class ProfileDotsView;

// One profile's dot: a small circle in the profile's colour, larger and solid for the active
// profile, with an orange badge while signed out. A click activates the profile; its menu
// offers sign-in, rename, default and delete; it is a drag source and a drop target for text.
class ProfileDot : public QWidget
{
    Q_OBJECT
public:
    static constexpr int areaSize = 18;

    ProfileDot(ProfileDotsView *row, store::Ref<Profile> profile, QWidget *parent);

    const store::Ref<Profile> &profile() const { return m_profile; }
    bool isActive() const { return m_active; }
    bool isBeingDragged() const { return m_dragged; }
    bool isHovered() const { return m_hovered; }
    ProfileAuthMonitor::AuthState authState() const;
    // "Name (Default) — Signed out", as far as each part applies.
    QString helpText() const;
    QMenu *makeMenu(QWidget *parent);
    ProfileDotDropDelegate &dropDelegate() { return m_delegate; }

    void setProfile(store::Ref<Profile> profile);
    void setActive(bool active);
    void setBeingDragged(bool dragged);
    void setHovered(bool hovered);

    // The dot's face: diameter, fill and ring opacity as they are drawn now.
    qreal diameter() const;
    qreal fillOpacity() const;
    qreal ringWidth() const;
    qreal faceOpacity() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QRectF area() const;

    ProfileDotsView *m_row;
    store::Ref<Profile> m_profile;
    ProfileDotDropDelegate m_delegate;
    bool m_active = false;
    bool m_dragged = false;
    bool m_hovered = false;
    design::AnimatedValue *m_activeValue;
    design::AnimatedValue *m_hoverValue;
    design::AnimatedValue *m_dragValue;
    std::optional<QPoint> m_pressPos;
};

// The dashed "+" circle that asks for a new profile.
class AddProfileDotButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int frameSize = 14;
    explicit AddProfileDotButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The footer's row of profile dots, followed by the add button. It keeps nothing but the
// transient drag mark; every change is reported through the signals for the sidebar to make.
class ProfileDotsView : public ProfileDotsWidget
{
    Q_OBJECT
public:
    using DragRunner = std::function<void(QDrag *drag)>;

    ProfileDotsView(std::vector<store::Ref<Profile>> profiles, std::optional<QUuid> activeProfileId,
                    QWidget *parent = nullptr);
    ~ProfileDotsView() override;

    bool updateProfiles(const std::vector<store::Ref<Profile>> &profiles,
                        const std::optional<QUuid> &activeProfileId) override;
    void setAuthStateSource(AuthStateSource source) override;
    ProfileAuthMonitor::AuthState authState(const Profile &profile) const;

    const std::vector<store::Ref<Profile>> &profiles() const { return m_profiles; }
    const std::optional<QUuid> &activeProfileId() const { return m_activeId; }
    // The active id if it names a shown profile, else the first default, else the first one.
    std::optional<QUuid> effectiveActiveProfileId() const;
    // The working order while a dot drag is marked, else the profiles.
    const std::vector<store::Ref<Profile>> &displayedProfiles() const;
    const ProfileDotDragState &dragState() const { return *m_drag; }

    // The dots in the order shown.
    std::vector<ProfileDot *> dots() const;
    ProfileDot *dot(const QUuid &profileId) const;
    AddProfileDotButton *addButton() const { return m_add; }

    // Runs a dot drag instead of QDrag::exec (tests).
    void setDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }

    // A dot's gestures. A drag marks its dot first (`beginDotDrag`), then runs.
    void activate(const QUuid &profileId);
    void beginDotDrag(const QUuid &profileId);
    void startDotDrag(const QUuid &profileId);

private:
    friend class ProfileDot;
    void relayout();

    std::vector<store::Ref<Profile>> m_profiles;
    std::optional<QUuid> m_activeId;
    AuthStateSource m_authSource;
    std::unique_ptr<ProfileDotDragState> m_drag;
    QHash<QUuid, ProfileDot *> m_dots;
    // Dots of profiles that went while a drag ran; deleted once it returns.
    std::vector<QPointer<ProfileDot>> m_retired;
    int m_dragDepth = 0;
    QHBoxLayout *m_layout;
    AddProfileDotButton *m_add;
    DragRunner m_dragRunner;
};

} // namespace corvane
