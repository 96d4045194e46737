/*
 * Gives widget tests a known design environment and helpers for showing widgets, simulating hover
 * and comparing painted colours. Setup publishes a fresh settings object as the shared one, and
 * teardown undoes the process-wide state so that one test cannot colour the next.
 */
#pragma once

#include "TestSupport.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <memory>

namespace corvane::test {

// Private settings behind the design system, light palette, transitions off.
class DesignTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        settings = std::make_unique<AppSettings>(UserDefaults::standard(), NotificationCenter::shared());
        AppSettings::setShared(settings.get());
        // Runs after the new settings are shared, so that the scale is not left with what an
        // earlier test loaded.
        design::DesignScale::shared().reload();
        design::Timing::setAnimationsEnabled(false);
        QApplication::setPalette(design::lightPalette());
    }
    void TearDown() override
    {
        design::Timing::setAnimationsEnabled(true);
        // Cleared before the object is destroyed, so the shared pointer never dangles.
        AppSettings::setShared(nullptr);
        settings.reset();
        design::DesignScale::shared().setTextSizeScale(1.0);
        CorvaneTest::TearDown();
    }

    // Lays a widget out in a window of the given palette and shows it.
    static void show(QWidget *w)
    {
        w->resize(w->sizeHint());
        w->show();
        processEvents(5);
    }

    static QColor pixel(QWidget *w, int x, int y)
    {
        const QImage image = w->grab().toImage();
        return image.pixelColor(x, y);
    }

    // Colour distance as the largest channel difference (0–255).
    static int distance(const QColor &a, const QColor &b)
    {
        // Alpha counts as a channel too, so equal colours with different opacity are not equal
        // here.
        return std::max({ std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                          std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha()) });
    }

    // `fg` over `bg`, as painted.
    static QColor over(const QColor &fg, const QColor &bg)
    {
        const qreal a = fg.alphaF();
        return QColor::fromRgbF(fg.redF() * a + bg.redF() * (1 - a), fg.greenF() * a + bg.greenF() * (1 - a),
                                fg.blueF() * a + bg.blueF() * (1 - a));
    }

    static void enter(QWidget *w)
    {
        // sendEvent() delivers at once, so hover state can be checked right after the call without
        // a real pointer.
        QEvent e(QEvent::Enter);
        QApplication::sendEvent(w, &e);
    }
    static void leave(QWidget *w)
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }

    std::unique_ptr<AppSettings> settings;
};

} // namespace corvane::test
