// Every view of the application, light and dark, from a seeded store.
//   corvane_gallery --out DIR [--only PATTERN]   renders offscreen to DIR/<name>-light.png, -dark.png
//   corvane_gallery [--only PATTERN]              opens a window to browse them

#include "GalleryRegistry.h"
#include "GalleryRenderer.h"
#include "GallerySeed.h"

#include "model/ModelContainer.h"
#include "platform/Log.h"
#include "ui/design/Appearance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Browsing: the views on the left, the chosen one on the right, and the appearance above.
class Browser : public QWidget
{
public:
    explicit Browser(const QString &pattern)
    {
        setWindowTitle(QStringLiteral("Corvane gallery"));
        auto *outer = new QVBoxLayout(this);
        m_appearance = new QComboBox;
        m_appearance->addItems({ QStringLiteral("Light"), QStringLiteral("Dark") });
        outer->addWidget(m_appearance);
        auto *row = new QHBoxLayout;
        outer->addLayout(row, 1);
        m_names = new QListWidget;
        m_names->setFixedWidth(220);
        // m_views and m_names are filled together, one entry each, so that a row of the list is
        // also an index into m_views.
        for (const auto &view : GalleryRegistry::shared().views())
            if (matchesPattern(view.name, pattern)) {
                m_views.push_back(view);
                m_names->addItem(view.name);
            }
        row->addWidget(m_names);
        m_area = new QScrollArea;
        row->addWidget(m_area, 1);
        // Connected before the first row is chosen below, so that choice already builds a view.
        // With no matching view the list stays empty and nothing is shown.
        connect(m_names, &QListWidget::currentRowChanged, this, [this] { showChosen(); });
        connect(m_appearance, &QComboBox::currentIndexChanged, this, [this] { showChosen(); });
        m_names->setCurrentRow(0);
    }

private:
    // Rebuilds the chosen view from nothing whenever the row or the appearance changes; edits made
    // in the old one are lost with its store.
    void showChosen()
    {
        const int row = m_names->currentRow();
        // The current row is -1 while nothing is selected.
        if (row < 0 || row >= int(m_views.size()))
            return;
        // Applied before the view is built, so that it is created in the chosen appearance.
        design::applyAppearance(m_appearance->currentIndex() == 0 ? AppSettings::AppearanceMode::light
                                                                  : AppSettings::AppearanceMode::dark);
        // The old widget goes before its seed is replaced on the next line, since it may still
        // refer to records in that store. takeWidget() gives null the first time, and deleting
        // null does nothing.
        delete m_area->takeWidget();
        m_seed = std::make_unique<GallerySeed>();
        QWidget *widget = m_views[size_t(row)].make(*m_seed, m_views[size_t(row)].size);
        widget->resize(m_views[size_t(row)].size);
        m_area->setWidget(widget);
    }

    QComboBox *m_appearance;
    QListWidget *m_names;
    QScrollArea *m_area;
    std::vector<GalleryView> m_views;
    // The store behind the widget on show.
    std::unique_ptr<GallerySeed> m_seed;
};

} // namespace

int main(int argc, char **argv)
{
    installLogHandler();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane_gallery"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Every view, light and dark, from a seeded store."));
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("out"), QStringLiteral("Render into this folder and exit."), QStringLiteral("dir") });
    parser.addOption({ QStringLiteral("only"), QStringLiteral("Only views whose name matches."), QStringLiteral("pattern") });
    // Ends the program by itself for --help or an unknown option, before a temporary folder is
    // made.
    parser.process(app);
    // Whatever the gallery's views write stays in the gallery.
    const PrivateGalleryFiles privateFiles;
    modelSchema();

    // With --out no window opens: the views are rendered and the exit code tells the result.
    if (parser.isSet(QStringLiteral("out"))) {
        QStringList failures;
        const QStringList rendered
            = renderGallery(parser.value(QStringLiteral("out")), parser.value(QStringLiteral("only")), &failures);
        clog("Gallery") << "rendered" << rendered.size() << "views into" << parser.value(QStringLiteral("out"));
        if (!failures.isEmpty())
            clog("Gallery") << "failed:" << failures.join(QStringLiteral(", "));
        // Success needs at least one view and no failure, so a pattern that matches nothing exits
        // with 1.
        return failures.isEmpty() && !rendered.isEmpty() ? 0 : 1;
    }
    // Declared after privateFiles and so destroyed before it: the window is gone by the time the
    // real settings and environment return.
    Browser browser(parser.value(QStringLiteral("only")));
    browser.resize(1200, 800);
    browser.show();
    return app.exec();
}
