#pragma once

#include "TranscriptTestSupport.h"

#include "model/ModelContainer.h"
#include "platform/Clock.h"
#include "ui/transcript/RowParts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

namespace corvane::test {

// Rows under test: a manual clock for the copy resets, and the expansion sets emptied.
class RowsTest : public TranscriptTest
{
protected:
    void SetUp() override
    {
        TranscriptTest::SetUp();
        transcript::CopyFeedback::setClock(&clock);
        transcript::expandedToolMessageIds().clear();
        transcript::expandedToolGroupIds().clear();
        store::ContainerOptions options;
        options.clock = &clock;
        container = openModelContainer(options).container;
    }
    void TearDown() override
    {
        container.reset();
        transcript::CopyFeedback::setClock(nullptr);
        TranscriptTest::TearDown();
    }

    // A message in the store, so that its changes are observed as a session's are.
    store::Ref<Message> live(store::Ref<Message> m) { return container->mainContext().insert(std::move(m)); }

    static QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

    // Lays a row out at a width, shown, with its height from heightForWidth.
    static void place(QWidget *row, int width)
    {
        row->resize(width, row->heightForWidth(width));
        row->show();
        processEvents(5);
        row->resize(width, row->heightForWidth(width));
    }

    static void click(QWidget *widget, QPoint point)
    {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
    }

    ManualClock clock;
    std::shared_ptr<store::ModelContainer> container;
};

// A handler standing in for the desktop: records which links reached it.
class LinkSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace corvane::test
