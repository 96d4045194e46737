/*
 * Builds the dialog that asks for a new file's name and folder, and keeps its widgets a mirror of
 * the tool model. Typing and picking go straight into the model, whose changed signal runs render,
 * which writes the model's values back into the widgets. Create and Cancel do not close the dialog
 * here: they call the model, and the page takes the dialog down once the model's showCreateSheet
 * is false.
 */
#include "ui/agents/LibraryCreateSheet.h"

#include "library/Frontmatter.h"
#include "ui/agents/LibraryToolModel.h"
#include "ui/design/DesignTokens.h"
#include "ui/sheets/SheetStyle.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

using namespace design;

namespace {
constexpr int kWidth = 360;
constexpr int kPadding = 20;
constexpr int kSpacing = 16;
} // namespace

LibraryCreateSheet::LibraryCreateSheet(LibraryToolModel *model, const Texts &texts, QWidget *parent)
    : SheetDialog(parent)
    , m_model(model)
{
    setObjectName(texts.objectName);
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_title = new QLabel(texts.title, this);
    m_title->setAlignment(Qt::AlignCenter);
    // The fixed-size constraint above takes the dialog's size from the layout, so this 320 (360
    // less 20 on either side) holds the width at 360 or more.
    m_title->setMinimumWidth(kWidth - 2 * kPadding);
    layout->addWidget(m_title);
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(texts.namePlaceholder);
    layout->addWidget(m_name);

    auto *group = new QVBoxLayout;
    group->setSpacing(6);
    m_locationCaption = new QLabel(tr("Location"), this);
    group->addWidget(m_locationCaption);
    m_location = new QComboBox(this);
    m_location->setAccessibleName(tr("Location"));
    m_location->addItem(texts.userLocation);
    // The separator takes a row of its own: with two projects, row 0 is the user's folder, 1 the
    // separator, 2 and 3 the projects. The search in render starts at 2 for this reason.
    m_location->insertSeparator(1);
    for (const QUrl &path : m_model->projectPaths())
        m_location->addItem(QFileInfo(path.toLocalFile()).fileName(), path);
    group->addWidget(m_location);
    layout->addLayout(group);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("createError"));
    m_error->setWordWrap(true);
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_create = new QPushButton(tr("Create"), this);
    m_create->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);

    // textEdited and activated report the user's own input, not setText or setCurrentIndex, so
    // what render writes does not come back as an edit.
    connect(m_name, &QLineEdit::textEdited, m_model, &LibraryToolModel::setCreateName);
    connect(m_location, qOverload<int>(&QComboBox::activated), m_model, [this](int index) {
        const QVariant url = m_location->itemData(index);
        m_model->setCreateLocation(url.isValid() ? LibraryLocation::inProject(url.toUrl())
                                                 : LibraryLocation::user());
    });
    connect(m_cancel, &QPushButton::clicked, m_model, &LibraryToolModel::cancelCreate);
    connect(m_create, &QPushButton::clicked, m_model, &LibraryToolModel::createItem);
    connect(m_model, &LibraryToolModel::changed, this, &LibraryCreateSheet::render);
    render();
}

void LibraryCreateSheet::render()
{
    const DesignColors colors = DesignColors::of(this);
    sheets::styleLabel(m_title, designFont(15, QFont::DemiBold, false), colors.primary);
    sheets::styleLabel(m_locationCaption, designFont(11, QFont::Medium, false), colors.secondary);
    // setText moves the cursor to the end, so it is skipped while the field already holds the
    // model's text, as it does during typing.
    if (m_name->text() != m_model->createName())
        m_name->setText(m_model->createName());
    const LibraryLocation location = m_model->createLocation();
    int index = 0;
    if (location.project) {
        for (int i = 2; i < m_location->count(); ++i)
            if (m_location->itemData(i).toUrl() == *location.project)
                index = i;
    }
    m_location->setCurrentIndex(index);
    const std::optional<QString> error = m_model->createError();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    sheets::styleLabel(m_error, designFont(11, QFont::Normal, false), colors.red);
    // Trimmed as createFromSheet trims it, so a name of spaces leaves the button disabled.
    m_create->setEnabled(!trimSpaces(m_model->createName()).isEmpty());
}

void LibraryCreateSheet::closeRequested()
{
    m_model->cancelCreate();
}

void LibraryCreateSheet::keyPressEvent(QKeyEvent *event)
{
    // The key is not passed on, so a default button in the base class cannot create a second time
    // for it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A blank name does nothing; the model checks.
        m_model->createItem();
        return;
    }
    SheetDialog::keyPressEvent(event);
}

} // namespace corvane
