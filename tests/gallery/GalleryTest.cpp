#include "GalleryRegistry.h"
#include "GalleryRenderer.h"

#include "TestSupport.h"
#include "model/ModelContainer.h"

#include <QDir>
#include <QImage>
#include <QSet>

using namespace corvane;
using namespace corvane::gallery;

namespace {

bool isBlank(const QImage &image)
{
    QSet<QRgb> colors;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            colors.insert(image.pixel(x, y));
            if (colors.size() > 2)
                return false;
        }
    return true;
}

} // namespace

TEST(GalleryTest, EveryViewRendersInLightAndDark)
{
    modelSchema();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList failures;
    const QStringList rendered = renderGallery(dir.path(), {}, &failures);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(", ").toStdString();
    const auto views = GalleryRegistry::shared().views();
    ASSERT_FALSE(views.empty());
    EXPECT_EQ(views.front().name, "design-controls");
    EXPECT_EQ(rendered.size(), int(views.size()));
    for (const auto &view : views) {
        SCOPED_TRACE(view.name.toStdString());
        const QImage light(QDir(dir.path()).filePath(view.name + "-light.png"));
        const QImage dark(QDir(dir.path()).filePath(view.name + "-dark.png"));
        ASSERT_FALSE(light.isNull());
        ASSERT_FALSE(dark.isNull());
        EXPECT_FALSE(isBlank(light));
        EXPECT_FALSE(isBlank(dark));
        EXPECT_NE(light.convertToFormat(QImage::Format_ARGB32), dark.convertToFormat(QImage::Format_ARGB32));
    }
}
