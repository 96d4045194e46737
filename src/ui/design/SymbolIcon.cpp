/*
 * Turns a symbol name into a tinted square pixmap. A request first tries the marks drawn in code;
 * other names go through the mapping table to a theme icon name, then to an SVG file, which is
 * rendered, recoloured and cached. One shared State holds the table, the theme settings and the
 * results of earlier lookups, so changing the search paths or the theme has to drop those results.
 * Nothing here takes a lock, so use it from the GUI thread, which QPixmap expects anyway.
 */
#include "ui/design/SymbolIcon.h"

#include <QPainterPath>
#include <QTransform>

#include <cmath>

#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace corvane::design {

namespace {

// One row of the table. Plain character pointers let the whole table be constexpr; state() turns
// them into QStrings once.
struct Mapping {
    const char *symbol;
    // Without folder or extension: filesNamed() adds ".svg" and tries the name in each size
    // folder. Several symbols may share one icon.
    const char *themeName;
};

// Every symbol name used by the views, with the closest Breeze icon.
constexpr Mapping kMappings[] = {
    { "ant.fill", "debug-run" },
    { "antenna.radiowaves.left.and.right", "network-wireless" },
    { "app.badge", "application-x-executable" },
    { "archivebox", "archive-insert" },
    { "archivebox.fill", "archive-insert" },
    { "arrow.branch", "vcs-branch" },
    { "arrow.clockwise", "view-refresh" },
    { "arrow.counterclockwise", "edit-undo" },
    { "arrow.down", "arrow-down" },
    { "arrow.down.circle", "download" },
    { "arrow.down.to.line", "go-bottom" },
    { "arrow.right", "arrow-right" },
    { "arrow.right.arrow.left", "exchange-positions" },
    { "arrow.right.circle", "go-next" },
    { "arrow.triangle.2.circlepath", "view-refresh" },
    { "arrow.triangle.branch", "vcs-branch" },
    { "arrow.triangle.merge", "vcs-merge" },
    { "arrow.triangle.pull", "vcs-pull" },
    { "arrow.triangle.swap", "exchange-positions" },
    { "arrow.up", "arrow-up" },
    { "arrow.up.circle.fill", "go-up" },
    { "arrow.up.left.and.arrow.down.right", "view-fullscreen" },
    { "arrow.up.right.square", "document-open" },
    { "arrow.up.to.line", "go-top" },
    { "arrow.uturn.backward", "edit-undo" },
    { "bell.badge", "notifications" },
    { "bell.fill", "notifications" },
    { "bolt.fill", "run-build" },
    { "bolt.horizontal.fill", "run-build" },
    { "bolt.slash", "process-stop" },
    { "bonjour", "network-connect" },
    { "book.fill", "help-contents" },
    { "briefcase.fill", "folder-open" },
    { "brain", "media-flash-memory-stick" },
    { "bubble.left.and.bubble.right", "dialog-messages" },
    { "bubble.left.fill", "dialog-messages" },
    { "bucket.fill", "color-fill" },
    { "building.2.fill", "go-home" },
    { "calendar", "view-calendar" },
    { "camera.fill", "camera-photo" },
    { "cellularbars", "view-statistics" },
    { "chart.bar.doc.horizontal", "view-statistics" },
    { "chart.bar.fill", "office-chart-bar" },
    { "chart.pie.fill", "office-chart-pie" },
    { "checklist", "view-task" },
    { "checkmark", "checkmark" },
    { "checkmark.circle", "dialog-ok" },
    { "checkmark.circle.fill", "dialog-ok-apply" },
    { "checkmark.seal", "security-high" },
    { "checkmark.seal.fill", "security-high" },
    { "checkmark.shield", "security-high" },
    { "chevron.down", "arrow-down" },
    { "chevron.left", "arrow-left" },
    { "chevron.left.forwardslash.chevron.right", "code-context" },
    { "chevron.right", "arrow-right" },
    { "chevron.up.chevron.down", "handle-sort" },
    { "circle", "draw-circle" },
    { "circle.dashed", "dialog-information" },
    { "circle.dotted", "dialog-information" },
    { "circle.dotted.circle", "dialog-information" },
    { "circle.inset.filled", "draw-circle" },
    { "clock.arrow.circlepath", "view-history" },
    { "clock.arrow.trianglehead.counterclockwise.rotate.90", "view-history" },
    { "cloud", "cloud-upload" },
    { "cloud.fill", "cloud-upload" },
    { "cpu", "computer" },
    { "cube.fill", "package" },
    { "curlybraces", "code-context" },
    { "cylinder.fill", "server-database" },
    { "doc", "document-single" },
    { "doc.badge.gearshape", "document-properties" },
    { "doc.badge.plus", "document-new" },
    { "doc.fill", "document-single" },
    { "doc.on.doc", "edit-copy" },
    { "doc.plaintext", "document-single" },
    { "doc.richtext", "document-single" },
    { "doc.text", "document-single" },
    { "doc.text.fill", "document-single" },
    { "doc.text.magnifyingglass", "document-preview" },
    { "ellipsis", "view-more-horizontal-symbolic" },
    { "ellipsis.circle", "view-more-horizontal-symbolic" },
    { "envelope", "mail-message" },
    { "exclamationmark.octagon.fill", "dialog-error" },
    { "exclamationmark.triangle", "dialog-warning" },
    { "exclamationmark.triangle.fill", "dialog-warning" },
    { "externaldrive.fill", "drive-harddisk" },
    { "eye", "view-visible" },
    { "film.fill", "camera-video" },
    { "flag", "flag" },
    { "flag.fill", "flag" },
    { "flame.fill", "games-highscores" },
    { "flask.fill", "run-build-file" },
    { "folder", "folder" },
    { "folder.badge.minus", "list-remove" },
    { "folder.badge.plus", "folder-new" },
    { "folder.fill", "folder" },
    { "gamecontroller.fill", "games-config-options" },
    { "gauge.with.dots.needle.33percent", "speedometer" },
    { "gear", "configure" },
    { "gearshape", "configure" },
    { "gearshape.2", "configure" },
    { "gearshape.2.fill", "configure" },
    { "gearshape.fill", "configure" },
    { "globe", "globe" },
    { "graduationcap.fill", "documentation" },
    { "hammer", "tools" },
    { "hammer.fill", "tools" },
    { "headphones", "audio-headphones" },
    { "heart", "emblem-favorite" },
    { "heart.fill", "emblem-favorite" },
    { "house.fill", "go-home" },
    { "icloud.and.arrow.up", "cloud-upload" },
    { "info.circle", "dialog-information" },
    { "key.fill", "password-copy" },
    { "keyboard", "input-keyboard" },
    { "ladybug", "tools-report-bug" },
    { "lightbulb", "help-hint" },
    { "leaf", "games-config-custom" },
    { "leaf.fill", "games-config-custom" },
    { "line.3.horizontal.decrease.circle", "view-filter" },
    { "link", "link" },
    { "link.badge.plus", "insert-link" },
    { "list.bullet.clipboard", "view-list-details" },
    { "list.bullet.rectangle", "view-list-details" },
    { "lock.fill", "object-locked" },
    { "macwindow.badge.plus", "window-new" },
    { "map", "map-flat" },
    { "magnifyingglass", "edit-find" },
    { "magnifyingglass.circle", "edit-find" },
    { "memorychip.fill", "media-flash-memory-stick" },
    { "message", "mail-message" },
    { "mic", "audio-input-microphone" },
    { "mic.fill", "audio-input-microphone" },
    { "minus", "list-remove" },
    { "music.note", "audio-volume-high" },
    { "network", "network-wired" },
    { "network.slash", "network-disconnect" },
    { "newspaper", "news-subscribe" },
    { "opticaldisc.fill", "media-optical" },
    { "paintbrush", "draw-brush" },
    { "paintbrush.fill", "draw-brush" },
    { "paperclip", "mail-attachment" },
    { "pencil", "document-edit" },
    { "pencil.and.list.clipboard", "document-edit" },
    { "pencil.circle", "document-edit" },
    { "person.2.fill", "system-users" },
    { "person.badge.key", "user-identity" },
    { "person.crop.circle", "user-identity" },
    { "person.crop.circle.badge.checkmark", "user-identity" },
    { "person.crop.circle.badge.exclamationmark", "user-identity" },
    { "person.crop.circle.badge.questionmark", "user-identity" },
    { "person.crop.circle.fill.badge.checkmark", "user-identity" },
    { "person.crop.rectangle.stack", "system-users" },
    { "person.crop.rectangle.stack.fill", "system-users" },
    { "person.fill", "user-identity" },
    { "photo", "insert-image" },
    { "photo.fill", "insert-image" },
    { "play.circle", "media-playback-start" },
    { "play.fill", "media-playback-start" },
    { "plus", "list-add" },
    { "plus.bubble", "list-add" },
    { "plus.circle", "list-add" },
    { "plus.circle.fill", "list-add" },
    { "plus.message", "list-add" },
    { "pull.rebase", "vcs-pull" },
    { "puzzlepiece.extension.fill", "plugins" },
    { "questionmark.circle", "help-about" },
    { "questionmark.circle.fill", "help-about" },
    { "rays", "view-refresh" },
    { "rectangle.stack", "view-list-icons" },
    { "server.rack", "network-server" },
    { "shield.lefthalf.filled", "security-medium" },
    { "shippingbox", "package" },
    { "shippingbox.fill", "package" },
    { "sidebar.leading", "view-left-close" },
    { "sidebar.left", "view-left-close" },
    { "sidebar.right", "view-right-close" },
    { "sidebar.trailing", "view-right-close" },
    { "slash.circle", "dialog-cancel" },
    { "slider.horizontal.3", "configure" },
    { "sparkles", "draw-star" },
    { "square.and.arrow.down", "document-save" },
    { "square.grid.2x2", "view-grid" },
    { "square.stack", "view-list-icons" },
    { "star", "bookmark-new" },
    { "star.fill", "bookmark-new" },
    { "stop.circle.fill", "media-playback-stop" },
    { "stop.fill", "media-playback-stop" },
    { "tab.rays.rotation", "view-refresh" },
    { "tablecells.fill", "table" },
    { "tag", "tag" },
    { "tag.fill", "tag" },
    { "terminal", "dialog-scripts" },
    { "terminal.fill", "dialog-scripts" },
    { "testtube.2", "run-build-file" },
    { "text.alignleft", "format-justify-left" },
    { "text.magnifyingglass", "edit-find" },
    { "text.quote", "format-text-blockquote" },
    { "transform.rotation.z", "transform-rotate" },
    { "trash", "edit-delete" },
    { "tray", "mail-folder-inbox" },
    { "tray.and.arrow.down", "document-import" },
    { "tray.fill", "mail-folder-inbox" },
    { "wand.and.stars", "tools-wizard" },
    { "wifi", "network-wireless" },
    { "wrench.and.screwdriver", "tools" },
    { "wrench.and.screwdriver.fill", "tools" },
    { "wrench.fill", "tools" },
    { "xmark", "window-close" },
    { "xmark.bubble", "dialog-cancel" },
    { "xmark.circle", "dialog-cancel" },
    { "xmark.circle.fill", "dialog-cancel" },
    { "xmark.octagon.fill", "dialog-error" },
    { "xmark.rectangle", "window-close" },
};

// The largest size at which the theme draws its icons in one colour. From 32 on many are
// full-colour pictures (the folder, the help circle) that one tint turns into a solid blot.
constexpr int kLargestPlainSize = 22;
// The size whose drawing a symbol keeps at every size: the theme draws some figures anew at 22 (an
// outline becomes a filled block), and a symbol must not change its figure when the text grows.
constexpr int kFigureSize = 16;

// Folders of a theme in which action-like icons live, searched in this order.
const char *const kContexts[] = { "actions", "status",    "places",     "devices",    "apps",
                                  "emblems", "mimetypes", "categories", "preferences" };

// Everything the lookups share. The theme settings lead to folders, folders lead to index, and
// index leads to cache, so a change at the front makes all that follows it stale.
struct State {
    // Roots are tried in this order, and for a given size the first root that has the icon wins.
    QStringList searchPaths { QStringLiteral("/usr/share/icons") };
    QString theme = QStringLiteral("breeze");
    // The theme's size folders, in search order, with their nominal size (0: scalable/symbolic).
    bool foldersListed = false;
    std::vector<std::pair<QString, int>> folders;
    // icon name -> (nominal size -> file), looked up once per name
    QHash<QString, std::map<int, QString>> index;
    // Filled from kMappings and independent of the theme, so forgetLookups() leaves it alone.
    QHash<QString, QString> mapping;
    // Symbols already logged. This also outlives a change of theme, which keeps the log to one
    // line per name.
    QSet<QString> reported;
    // Finished theme pixmaps under the key built in pixmap(). Entries stay until forgetLookups()
    // clears them.
    QHash<QString, QPixmap> cache;
};

State &state()
{
    // Built on first use, so no set-up call is needed and the order in which static objects start
    // does not matter.
    static State s;
    // Only the first call finds the table empty. If a symbol were listed twice, the later row
    // would win, because insert() replaces the value.
    if (s.mapping.isEmpty()) {
        for (const auto &m : kMappings)
            s.mapping.insert(QString::fromLatin1(m.symbol), QString::fromLatin1(m.themeName));
    }
    return s;
}

// Must follow each change to searchPaths or theme. Without it the old theme's paths and pixmaps
// would still be served. Pixmaps already handed out are not affected.
void forgetLookups()
{
    State &s = state();
    s.foldersListed = false;
    s.folders.clear();
    s.index.clear();
    s.cache.clear();
}

// A theme holds thousands of files; the window looks up a few dozen names, so only the small
// folder tree is listed and each name is probed where it could be.
const std::map<int, QString> &filesNamed(const QString &name)
{
    // The returned reference points into s.index, so use it before the next lookup or
    // forgetLookups(), either of which may move or remove the entry.
    State &s = state();
    const auto known = s.index.constFind(name);
    if (known != s.index.constEnd())
        return *known;
    if (!s.foldersListed) {
        // Set before the scan, so a theme found under no root is also searched for just once.
        // Folders added on disk later are noticed only after forgetLookups().
        s.foldersListed = true;
        for (const QString &root : s.searchPaths) {
            const QDir themeDir(root + QLatin1Char('/') + s.theme);
            if (!themeDir.exists())
                continue;
            for (const char *context : kContexts) {
                const QDir contextDir(themeDir.filePath(QString::fromLatin1(context)));
                for (const QString &sizeName : contextDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    // A folder such as "16@2x" is passed over. Its name is not a number, so it
                    // would otherwise be filed under size 0 with the scalable drawings.
                    if (sizeName.contains(QLatin1Char('@')))
                        continue;
                    bool ok = false;
                    const int size = sizeName.toInt(&ok);
                    // "22" is stored as 22, while a name that is not a number, such as "symbolic",
                    // is stored as 0.
                    s.folders.emplace_back(contextDir.filePath(sizeName), ok ? size : 0);
                }
            }
        }
    }
    std::map<int, QString> bySize;
    const QString file = name + QStringLiteral(".svg");
    for (const auto &[folder, size] : s.folders) {
        // The first folder with a file for this size wins. As the folders are in search order, an
        // icon in "actions" beats one of the same name and size in "status" under the same root.
        if (bySize.count(size))
            continue;
        const QString path = folder + QLatin1Char('/') + file;
        if (QFileInfo::exists(path))
            bySize.emplace(size, path);
    }
    // An empty result is stored too, so a name the theme lacks is not probed on disk again.
    return *s.index.insert(name, std::move(bySize));
}

// Painting asks for the same symbol again and again, so without this check a missing icon would
// fill the log. The set holds only the symbol, so whichever reason comes first is the one logged.
void reportOnce(const QString &symbol, const char *why)
{
    State &s = state();
    if (s.reported.contains(symbol))
        return;
    s.reported.insert(symbol);
    clog("SymbolIcon") << why << symbol;
}

} // namespace

QString SymbolIcon::themeIconName(const QString &symbol)
{
    // value() gives an empty string for a name outside the table. That includes marks which are
    // drawn in code and have no row, although pixmap() can paint them.
    return state().mapping.value(symbol);
}

QStringList SymbolIcon::knownSymbols()
{
    // Lists the table's names only. They are sorted because a QHash returns its keys in no fixed
    // order.
    QStringList names = state().mapping.keys();
    names.sort();
    return names;
}

QString SymbolIcon::filePath(const QString &symbol, qreal pointSize)
{
    const QString name = themeIconName(symbol);
    if (name.isEmpty())
        return {};
    const std::map<int, QString> &files = filesNamed(name);
    if (files.empty())
        return {};
    // One figure at every size: the standard drawing, scaled. Without one, the smallest drawn size
    // at or above the requested one; else the largest of the one-colour sizes.
    if (const auto standard = files.find(kFigureSize); standard != files.end())
        return standard->second;
    // Points at an entry inside the map, which stays in place while this function runs.
    const std::pair<const int, QString> *largestPlain = nullptr;
    // The map runs from small to large, so the first size that is big enough is also the smallest.
    // With files at 12 and 22, a request for 18 skips 12 and returns 22; a request for 40 finds
    // none and falls back to 22.
    for (const auto &entry : files) {
        // Size 0 has no nominal size to compare, and sizes above 22 may be full-colour pictures.
        if (entry.first <= 0 || entry.first > kLargestPlainSize)
            continue;
        if (entry.first >= pointSize)
            return entry.second;
        largestPlain = &entry;
    }
    if (largestPlain)
        return largestPlain->second;
    // Reached when the theme has only sizes above 22, size 0, or both. The last key is the
    // largest, so a size 0 file is used only if it is the sole one.
    return files.rbegin()->second;
}

namespace {

// An x of two rounded bars crossing at the centre of the unit square.
QPainterPath crossPath(qreal length, qreal thickness)
{
    QPainterPath cross;
    for (const qreal angle : { 45.0, -45.0 }) {
        QPainterPath bar;
        // The bar is centred on the origin, so the rotation turns it about its own middle.
        bar.addRoundedRect(QRectF(-length / 2, -thickness / 2, length, thickness), thickness / 2, thickness / 2);
        // The transform rotates first and moves to (0.5, 0.5) second. Uniting the bars merges
        // their overlap, which an odd-even fill would otherwise leave as a hole.
        cross = cross.united(QTransform().translate(0.5, 0.5).rotate(angle).map(bar));
    }
    return cross;
}

// Marks drawn here rather than taken from the theme: the agent tools' marks (our own simple shapes,
// not anyone's logo), and an x in a circle, which the theme only has as a red picture or a
// "no entry" sign. All in a unit square.
QPainterPath toolMarkPath(const QString &symbol)
{
    // Stays empty for any other symbol, which tells pixmap() to go on to the theme.
    QPainterPath path;
    // Needed for the ring of two polygons below: the area inside both counts as outside and stays
    // open.
    path.setFillRule(Qt::OddEvenFill);
    if (symbol == QLatin1String("xmark.circle")) {
        QPainterPath outer, inner;
        // The radii are 0.46 and 0.38, which leaves a ring 0.08 wide. The x reaches 0.23 from the
        // centre, so it does not touch the ring.
        outer.addEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
        inner.addEllipse(QRectF(0.12, 0.12, 0.76, 0.76));
        path = outer.subtracted(inner).united(crossPath(0.46, 0.09));
    } else if (symbol == QLatin1String("xmark.circle.fill")) {
        QPainterPath disc;
        disc.addEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
        // The x is cut out of the disc, so the background shows through it and one tint is enough.
        path = disc.subtracted(crossPath(0.46, 0.1));
    } else if (symbol == QLatin1String("claude")) {
        // An eight-ray asterisk.
        for (int i = 0; i < 8; ++i) {
            QPainterPath ray;
            // Runs from the centre straight up to 0.46; the turns of 45 degrees then spread the
            // eight copies evenly from 0 to 315.
            ray.addRoundedRect(QRectF(-0.055, -0.46, 0.11, 0.46), 0.05, 0.05);
            path = path.united(QTransform().translate(0.5, 0.5).rotate(i * 45.0).map(ray));
        }
    } else if (symbol == QLatin1String("chatgpt")) {
        // A hexagonal ring.
        auto hexagon = [](qreal radius) {
            QPolygonF polygon;
            for (int i = 0; i < 6; ++i) {
                // Starting at -90 degrees puts the first corner at the top, as y grows downwards:
                // for radius 0.46 it is (0.5, 0.04), and the next is about (0.9, 0.27).
                const qreal angle = (60.0 * i - 90.0) * M_PI / 180.0;
                polygon << QPointF(0.5 + radius * std::cos(angle), 0.5 + radius * std::sin(angle));
            }
            // addPolygon() does not close the outline, so the first corner is repeated.
            polygon << polygon.first();
            return polygon;
        };
        path.addPolygon(hexagon(0.46));
        path.addPolygon(hexagon(0.26));
    }
    return path;
}

QPixmap paintedMark(const QPainterPath &mark, qreal pointSize, const QColor &tint, qreal devicePixelRatio)
{
    // Rounded up so that a fraction of a pixel is not lost: 13 points at a ratio of 1.25 are
    // 16.25, which gives 17 pixels. The lower bound of 1 avoids an empty image.
    const int px = std::max(1, int(std::ceil(pointSize * devicePixelRatio)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        // The mark lives in a unit square, so scaling by px fills the image.
        p.drawPath(QTransform::fromScale(px, px).map(mark));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Tells Qt that these are device pixels; without it the pixmap would be laid out too large on
    // a scaled display.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace

QPixmap SymbolIcon::pixmap(const QString &symbol, qreal pointSize, const QColor &tint, qreal devicePixelRatio)
{
    if (symbol.isEmpty() || pointSize <= 0)
        return {};
    // Comes before the table lookup on purpose: the two circled x symbols also have rows there,
    // and this order makes the drawn versions win. Drawn marks are made anew on each call and do
    // not enter the cache.
    if (const QPainterPath mark = toolMarkPath(symbol); !mark.isEmpty())
        return paintedMark(mark, pointSize, tint, devicePixelRatio);
    if (themeIconName(symbol).isEmpty()) {
        reportOnce(symbol, "unknown symbol");
        return {};
    }
    // Holds everything that changes the pixels, for example "play.fill|16|ff3366cc|2". The tint is
    // written with its alpha, so a faded and a full version are kept apart.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(symbol)
                            .arg(pointSize)
                            .arg(tint.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    State &s = state();
    if (const auto it = s.cache.constFind(key); it != s.cache.constEnd())
        return *it;

    const QString path = filePath(symbol, pointSize);
    QSvgRenderer renderer(path);
    // Covers both a name without a file and a file that cannot be read as SVG. Nothing is cached
    // here, so a later call tries again but does not log again.
    if (path.isEmpty() || !renderer.isValid()) {
        reportOnce(symbol, "no theme icon for symbol");
        return {};
    }
    const int px = std::max(1, int(std::ceil(pointSize * devicePixelRatio)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&p, QRectF(0, 0, px, px));
        // One colour: keep the icon's coverage, take the tint's colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the tint by the alpha already in the image. Clear areas stay clear,
        // soft edges stay soft, and a half-transparent tint gives a half-transparent icon.
        p.fillRect(image.rect(), tint);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    s.cache.insert(key, pixmap);
    return pixmap;
}

QIcon SymbolIcon::icon(const QString &symbol, qreal pointSize, const QColor &tint, qreal devicePixelRatio)
{
    const QPixmap pm = pixmap(symbol, pointSize, tint, devicePixelRatio);
    return pm.isNull() ? QIcon() : QIcon(pm);
}

bool SymbolIcon::paint(QPainter &painter, const QRectF &rect, const QString &symbol, qreal pointSize,
                       const QColor &tint)
{
    // Rendering at the target's own ratio keeps the icon sharp on scaled displays; a painter
    // without a device counts as 1.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(symbol, pointSize, tint, dpr);
    if (pm.isNull())
        return false;
    const QSizeF size(pointSize, pointSize);
    // A 16 point symbol in a 24 by 24 rect at the origin lands at (4, 4). The size follows
    // pointSize alone, so a smaller rect is overdrawn, not clipped.
    const QRectF target(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
    // The source rect is in the pixmap's device pixels and the target in the painter's units.
    // Giving both makes the symbol exactly pointSize wide even when its pixel count was rounded
    // up.
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
    return true;
}

void SymbolIcon::setSearchPaths(const QStringList &paths)
{
    State &s = state();
    s.searchPaths = paths;
    // The paths are set first; the folders are listed again at the next lookup, not here.
    forgetLookups();
}

QStringList SymbolIcon::searchPaths()
{
    return state().searchPaths;
}

void SymbolIcon::setThemeName(const QString &name)
{
    State &s = state();
    s.theme = name;
    forgetLookups();
}

} // namespace corvane::design
