#pragma once

#include "model/Profile.h"
#include "ui/sidebar/SidebarPresenter.h"

#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPointF;
class QPushButton;
class QToolButton;

namespace corvane {

namespace sheets {
class ChoiceGrid;
}

// The symbols a profile can take as its icon; the profile header row offers the same.
inline const QStringList profileIconChoices
    = { QStringLiteral("person.fill"),        QStringLiteral("briefcase.fill"),
        QStringLiteral("house.fill"),         QStringLiteral("building.2.fill"),
        QStringLiteral("graduationcap.fill"), QStringLiteral("gamecontroller.fill"),
        QStringLiteral("hammer.fill"),        QStringLiteral("paintbrush.fill"),
        QStringLiteral("flask.fill"),         QStringLiteral("bolt.fill") };

namespace profiles {
// The ring around a chosen colour or icon, a circle `itemDiameter` across centred at `centre`:
// 2 points wide, its outer edge 3 points beyond the item.
void paintSelectionRing(QPainter &painter, const QPointF &centre, const QColor &primary,
                        qreal itemDiameter = 24);
} // namespace profiles

// The sheet that collects a new profile's name, colour, icon and optional configuration folder.
// It creates nothing: "Create" (and Return in the name) reports the cleaned input through
// onCreateProfile, "Cancel" (Escape) through onCancelProfileSheet; the presenter closes it.
class AddProfileSheetView : public ProfileSheetWidget
{
    Q_OBJECT
public:
    using FolderChooser = std::function<std::optional<QString>(QWidget *parent)>;

    explicit AddProfileSheetView(QWidget *parent = nullptr);

    // The standard folder dialog unless replaced (tests).
    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }

    QLineEdit *nameField() const { return m_name; }
    sheets::ChoiceGrid *colorGrid() const { return m_colors; }
    sheets::ChoiceGrid *iconGrid() const { return m_icons; }
    QToolButton *advancedToggle() const { return m_advanced; }
    QLineEdit *configDirField() const { return m_configDir; }
    QPushButton *chooseButton() const { return m_choose; }
    QLabel *isolationNote() const { return m_isolationNote; }
    QPushButton *createButton() const { return m_create; }

    ProfileColor selectedColor() const { return m_color; }
    std::optional<QString> selectedIcon() const { return m_icon; }

    void create();
    void chooseFolder();

    static constexpr int sheetWidth = 400;
    // The value of the "No icon" cell in the icon grid.
    inline static const QString noIconValue = QStringLiteral("");

protected:
    void closeRequested() override { Q_EMIT onCancelProfileSheet(); }
    void showEvent(QShowEvent *event) override;

private:
    void setAdvancedShown(bool shown);
    void updateEnablement();

    FolderChooser m_chooser;
    ProfileColor m_color = ProfileColor::blue;
    std::optional<QString> m_icon;
    QLineEdit *m_name = nullptr;
    sheets::ChoiceGrid *m_colors = nullptr;
    sheets::ChoiceGrid *m_icons = nullptr;
    QToolButton *m_advanced = nullptr;
    QWidget *m_advancedBox = nullptr;
    QLineEdit *m_configDir = nullptr;
    QPushButton *m_choose = nullptr;
    QLabel *m_isolationNote = nullptr;
    QPushButton *m_create = nullptr;
};

} // namespace corvane
