/*
 * Drives the chat composer's attachments through each way in: paste, drag and drop, the file
 * dialog and a direct call. An incoming item takes a place in a queue and is built on a worker
 * thread; finished places join the composer's list in the order they were added, and the strip
 * shows a chip for each. Tests therefore call attachmentsSettle before they read the list, while
 * refusals arrive as alert texts. Temporary files for long pasted text belong to the composer
 * until the message is sent. The last two tests use the queue and the chip without a composer.
 */
#include "ChatTestSupport.h"

#include "session/AttachmentService.h"
#include "ui/chat/AttachmentQueue.h"
#include "ui/chat/AttachmentStripView.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QThreadPool>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Adds ways to feed the composer without a real pointer or clipboard: the drag helpers send the Qt
// events straight to a widget.
class AttachmentsTest : public ComposerTest
{
protected:
    static std::unique_ptr<QMimeData> files(const QList<QUrl> &urls)
    {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }
    static QStringList names(const QList<Attachment> &attachments)
    {
        QStringList result;
        for (const auto &a : attachments)
            result << a.fileName;
        return result;
    }
    // Drags `data` over the composer's editor: whether entering was accepted as a copy.
    static bool dragEnter(ChatInputView &composer, const QMimeData *data)
    {
        // The source offers both copy and move, so the composer itself has to choose copy for the
        // result to be true.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(composer.textView()->viewport(), &enter);
        return enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
    }
    // A drag that enters `target` and is dropped there: whether the drop was taken.
    static bool drop(QWidget *target, const QMimeData *data)
    {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // The drop is sent whatever the answer to the enter event was. Refusal tests thus check
        // the drop handler as well, and not just the entering.
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    const QByteArray pngHead = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
};

TEST_F(AttachmentsTest, PastedTextOver500CharactersBecomesAFile)
{
    auto composer = makeComposer();
    QMimeData shortText;
    // Exactly 500 characters is still within the limit, so the text goes into the editor at once
    // and no worker is involved.
    shortText.setText(QString(500, QLatin1Char('a')));
    composer->textView()->insertFromMimeData(&shortText);
    EXPECT_EQ(composer->text().size(), 500);
    EXPECT_TRUE(composer->attachments().isEmpty());

    composer->setText(QString());
    QMimeData longText;
    // 501 user-perceived characters, one of them two code units long.
    longText.setText(QString(500, QLatin1Char('b')) + QString::fromUtf8("\xF0\x9F\x98\x80"));
    composer->textView()->insertFromMimeData(&longText);
    ASSERT_TRUE(attachmentsSettle(*composer));
    EXPECT_TRUE(composer->text().isEmpty());
    ASSERT_EQ(composer->attachments().size(), 1);
    const Attachment &pasted = composer->attachments()[0];
    EXPECT_EQ(pasted.type, AttachmentType::tempFile);
    // The count is in characters as the user sees them: 500 letters and one emoji make 501, while
    // QString::size() would give 502.
    EXPECT_EQ(pasted.fileName, QString("Pasted text (501 chars)"));
    ASSERT_EQ(composer->attachmentStrip()->chips().size(), 1);
    EXPECT_EQ(composer->attachmentStrip()->chips()[0]->symbolName(), QString("doc.text"));
}

TEST_F(AttachmentsTest, FilesWinOverTextAndTextOverPictures)
{
    auto composer = makeComposer();
    QFile notes(tempPath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("plain");
    notes.close();

    // One supported and one unsupported file arrive together. The picture is taken, and the text
    // file neither joins the list nor puts anything into the editor.
    auto both = files({ makePng("shot.png"), QUrl::fromLocalFile(tempPath("notes.txt")) });
    composer->textView()->insertFromMimeData(both.get());
    ASSERT_TRUE(attachmentsSettle(*composer));
    EXPECT_EQ(names(composer->attachments()), QStringList({ "shot.png" }));
    EXPECT_TRUE(composer->text().isEmpty());

    // Only an unsupported file: the text and the picture are looked at next.
    auto unsupported = files({ QUrl::fromLocalFile(tempPath("notes.txt")) });
    // Gives the same paste a text and a picture as well. As no file can be used, the text is tried
    // next and wins, so the picture is ignored and the count stays at 1.
    unsupported->setText(QStringLiteral("file name as text"));
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    unsupported->setImageData(picture);
    composer->textView()->insertFromMimeData(unsupported.get());
    ASSERT_TRUE(attachmentsSettle(*composer));
    EXPECT_EQ(composer->text(), QString("file name as text"));
    EXPECT_EQ(composer->attachments().size(), 1);

    QMimeData image;
    image.setImageData(picture);
    composer->textView()->insertFromMimeData(&image);
    ASSERT_TRUE(attachmentsSettle(*composer));
    ASSERT_EQ(composer->attachments().size(), 2);
    // Picture data carries no file name, so the attachment gets a fixed one and is stored as PNG.
    EXPECT_EQ(composer->attachments()[1].fileName, QString("Pasted Image.png"));
    EXPECT_EQ(composer->attachments()[1].mediaType, QString("image/png"));
}

TEST_F(AttachmentsTest, SizeLimitsOfImagesAndPdfFiles)
{
    auto composer = makeComposer();
    // This is 26,214,400 bytes, above the 20 MB limit for images. The PDF of the same size is
    // accepted, so the limit depends on the type.
    const qint64 size = 25LL * 1024 * 1024;
    auto png = files({ makeFile("big.png", pngHead, size) });
    EXPECT_TRUE(drop(composer.get(), png.get()));
    ASSERT_TRUE(attachmentsSettle(*composer));
    EXPECT_TRUE(composer->attachments().isEmpty());
    EXPECT_EQ(attachmentAlerts(), QStringList({ "File exceeds the 20MB size limit." }));

    auto pdf = files({ makePdf("big.pdf", size) });
    EXPECT_TRUE(drop(composer.get(), pdf.get()));
    ASSERT_TRUE(attachmentsSettle(*composer));
    ASSERT_EQ(composer->attachments().size(), 1);
    EXPECT_EQ(composer->attachments()[0].type, AttachmentType::pdf);
    EXPECT_EQ(composer->attachments()[0].fileSize, size);
    EXPECT_EQ(composer->attachments()[0].data.size(), size);
    EXPECT_EQ(composer->attachments()[0].mediaType, QString("application/pdf"));
    // Sizes are shown in decimal units: 26,214,400 / 1,000,000 gives 26.2, not the 25 that was
    // multiplied by 1024 twice.
    EXPECT_EQ(composer->attachmentStrip()->chips()[0]->sizeText(), QString("26.2 MB"));
    // Still the one alert from the image; the PDF raised none.
    EXPECT_EQ(attachmentAlerts().size(), 1);
}

TEST_F(AttachmentsTest, FoldersAndOtherTypesAreRefusedOnEntering)
{
    auto composer = makeComposer();
    // A folder whose name ends like a picture's, so a check of the extension alone would let it
    // in.
    QDir(tempPath()).mkdir("folder.png");
    const std::vector<QUrl> refused = { makeFile("photo.heic", "....ftypheic", 64),
                                        QUrl::fromLocalFile(tempPath("folder.png")) };
    for (const QUrl &url : refused) {
        SCOPED_TRACE(url.toString().toStdString());
        auto data = files({ url });
        EXPECT_FALSE(dragEnter(*composer, data.get()));
        EXPECT_EQ(composer->borderWidth(), 1);
        // The drop is refused in its own right, even when it is sent after a refused enter.
        EXPECT_FALSE(drop(composer->textView()->viewport(), data.get()));
        EXPECT_TRUE(composer->attachments().isEmpty());
    }
    // A refused drag gives its answer through the cursor and the unchanged border, without an
    // alert.
    EXPECT_TRUE(attachmentAlerts().isEmpty());

    // An accepted file lights the border until the drag leaves.
    auto good = files({ makePng("ok.png") });
    EXPECT_TRUE(dragEnter(*composer, good.get()));
    EXPECT_EQ(composer->borderWidth(), 2);
    EXPECT_EQ(composer->borderColor(), design::DesignColors::of(composer.get()).accent);
    QDragLeaveEvent leave;
    QApplication::sendEvent(composer->textView()->viewport(), &leave);
    EXPECT_EQ(composer->borderWidth(), 1);
    EXPECT_EQ(composer->borderColor(), design::DesignColors::of(composer.get()).separator);
}

TEST_F(AttachmentsTest, CapitalExtensionsAreAcceptedAndDropsWorkWhileLocked)
{
    auto composer = makeComposer();
    // The lock stops typing and sending, but a file can still be dropped and waits in the strip.
    composer->setDisabled(true, QString("Initializing agent..."));
    auto pdf = files({ makePdf("REPORT.PDF") });
    EXPECT_TRUE(dragEnter(*composer, pdf.get()));
    EXPECT_TRUE(drop(composer->textView()->viewport(), pdf.get()));
    // Qt sends no leave event after a drop, so the drop itself has to put the border back.
    EXPECT_EQ(composer->borderWidth(), 1);
    ASSERT_TRUE(attachmentsSettle(*composer));
    EXPECT_EQ(names(composer->attachments()), QStringList({ "REPORT.PDF" }));

    // Unlocked again, as the paste below goes through the editor.
    composer->setDisabled(false, std::nullopt);
    auto pasted = files({ makePdf("NOTES.PDF") });
    composer->textView()->insertFromMimeData(pasted.get());
    ASSERT_TRUE(attachmentsSettle(*composer));
    EXPECT_EQ(names(composer->attachments()), QStringList({ "REPORT.PDF", "NOTES.PDF" }));
}

TEST_F(AttachmentsTest, ThreeFilesWithTheMiddleOneTooLarge)
{
    auto composer = makeComposer();
    // At 21 MiB the second file is over the image limit. Its neighbours must still be added, in
    // order and with one alert in all.
    const QList<QUrl> chosen = { makePng("one.png"), makeFile("two.png", pngHead, 21LL * 1024 * 1024),
                                 makePdf("three.pdf") };
    composer->showAttachmentPicker();
    auto *dialog = composer->window()->findChild<QFileDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->nameFilters().join(" ").contains("*.webp"));
    // Emits the dialog's result directly, so the test needs no real choice in the dialog's file
    // list.
    Q_EMIT dialog->urlsSelected(chosen);
    dialog->close();

    ASSERT_TRUE(attachmentsSettle(*composer));
    EXPECT_EQ(names(composer->attachments()), QStringList({ "one.png", "three.pdf" }));
    EXPECT_EQ(attachmentAlerts(), QStringList({ "File exceeds the 20MB size limit." }));
    const auto chips = composer->attachmentStrip()->chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_TRUE(chips[0]->symbolName().isEmpty()); // a thumbnail
    EXPECT_EQ(chips[0]->shownName(), QString("one.png"));
}

TEST_F(AttachmentsTest, PastedTextFileIsDeletedOnRemovalAndKeptAfterSending)
{
    auto composer = makeComposer();
    QMimeData longText;
    longText.setText(QString(800, QLatin1Char('z')));
    composer->textView()->insertFromMimeData(&longText);
    ASSERT_TRUE(attachmentsSettle(*composer));
    ASSERT_EQ(composer->attachments().size(), 1);
    // The path is copied out now, because removing the chip also takes the attachment away.
    const QString removed = composer->attachments()[0].fileURL->toLocalFile();
    ASSERT_TRUE(QFile::exists(removed));
    // The file was made for this paste and nothing else uses it, so removing its chip deletes it.
    QTest::mouseClick(composer->attachmentStrip()->chips()[0]->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(composer->attachments().isEmpty());
    EXPECT_FALSE(QFile::exists(removed));

    composer->textView()->insertFromMimeData(&longText);
    ASSERT_TRUE(attachmentsSettle(*composer));
    const QString sent = composer->attachments()[0].fileURL->toLocalFile();
    // Sends with an empty editor: an attachment alone is enough for a turn.
    key(*composer, Qt::Key_Return);
    ASSERT_EQ(delegate.turns.size(), 1);
    EXPECT_EQ(delegate.turns[0].text, QString());
    // Sending passes the file on, so the composer's end must not delete it as it does for an
    // unsent one.
    composer.reset();
    EXPECT_TRUE(QFile::exists(sent)); // the agent reads it

    // Never sent: gone with the composer.
    auto other = makeComposer();
    other->textView()->insertFromMimeData(&longText);
    ASSERT_TRUE(attachmentsSettle(*other));
    const QString unsent = other->attachments()[0].fileURL->toLocalFile();
    other.reset();
    EXPECT_FALSE(QFile::exists(unsent));

    // Gone while its file was still being written: nothing is left behind either.
    const QDir folder(QFileInfo(sent).absolutePath());
    // The sent file is still in this folder, so the check compares with the earlier listing and
    // doesn't expect an empty folder.
    const QStringList before = folder.entryList(QDir::Files);
    auto brief = makeComposer();
    brief->textView()->insertFromMimeData(&longText);
    // The worker may still be writing when the composer goes, so the cleanup can't depend on the
    // composer being there.
    brief.reset();
    // Lets every worker finish first; otherwise the listing could look unchanged just because the
    // file had not been written yet. The wait after it allows for a deletion that comes slightly
    // later.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(waitUntil([&] { return folder.entryList(QDir::Files) == before; }, 5000))
        << folder.entryList(QDir::Files).join(", ").toStdString();
}

TEST_F(AttachmentsTest, FilesAreBuiltOnAWorkerAndJoinInTheOrderAdded)
{
    auto composer = makeComposer();
    // A named pipe with a PDF's extension. Opening it to read would block until someone writes to
    // it, so it has to be refused as no regular file before it is opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tempPath("pipe.pdf")).constData(), 0600), 0);
    composer->addFileAttachments({ makePdf("first.pdf", 3LL * 1024 * 1024), makePng("second.png"),
                                   QUrl::fromLocalFile(tempPath("pipe.pdf")), makePdf("third.pdf") });
    // Nothing was read on this thread: the composer answers at once and the chips come later.
    // A small file's worker may already be done (its place then waits), the large PDF's is not.
    EXPECT_TRUE(composer->attachments().isEmpty());
    EXPECT_GE(composer->pendingAttachmentCount(), 1);
    QMimeData longText;
    longText.setText(QString(700, QLatin1Char('t')));
    // The paste is queued behind the four files, so its text can't overtake the large PDF.
    composer->textView()->insertFromMimeData(&longText);
    EXPECT_TRUE(composer->attachments().isEmpty()); // after the files added before it

    ASSERT_TRUE(attachmentsSettle(*composer));
    EXPECT_EQ(names(composer->attachments()),
              QStringList({ "first.pdf", "second.png", "third.pdf", "Pasted text (700 chars)" }));
    EXPECT_EQ(composer->attachments()[0].data.size(), 3LL * 1024 * 1024);
    // Index 2 is third.pdf: the refused pipe gave up its place and left no gap.
    EXPECT_TRUE(composer->attachments()[2].thumbnail.has_value());
    EXPECT_EQ(attachmentAlerts(), QStringList({ "This file type is not supported. Use PNG, JPEG, GIF, WebP, or PDF." }));
    EXPECT_EQ(composer->attachmentStrip()->chips().size(), 4);
    EXPECT_TRUE(composer->sendButton()->isEnabled());
}

TEST_F(AttachmentsTest, APasteThatCannotBeKeptInAFileGoesInlineAndHoldsUpNothing)
{
    // A file stands where the pasted-text folder would be made.
    const QString runtime = tempPath("runtime");
    ASSERT_TRUE(QDir().mkpath(runtime + "/corvane"));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // A plain file under this name makes creating a folder there fail, so the long paste has
    // nowhere to go.
    QFile blocker(runtime + "/corvane/pasted-text");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

    auto composer = makeComposer();
    QMimeData longText;
    longText.setText(QString(700, QLatin1Char('t')));
    composer->textView()->insertFromMimeData(&longText);
    composer->addFileAttachments({ makePng("after.png") });
    // The result is kept and asserted later. An assertion here would leave the test before the
    // environment variable is put back, and later tests would use this broken folder.
    const bool settled = attachmentsSettle(*composer);
    // The text is not lost: it goes into the editor although it is over the limit for inline text.
    EXPECT_EQ(composer->text(), QString(700, QLatin1Char('t')));
    qputenv("XDG_RUNTIME_DIR", previous);
    ASSERT_TRUE(settled);
    // The failed paste stood ahead of this file in the queue, so its place must be released or the
    // file would wait forever.
    EXPECT_EQ(names(composer->attachments()), QStringList({ "after.png" }));
}

TEST_F(AttachmentsTest, TheQueueReleasesFinishedPlacesOnlyInOrder)
{
    AttachmentQueue queue;
    auto named = [](const QString &name) {
        Attachment a;
        a.id = QUuid::createUuid();
        a.fileName = name;
        return AttachmentQueue::Outcome { a, {}, true, std::nullopt };
    };
    const quint64 first = queue.add();
    const quint64 second = queue.add();
    const quint64 third = queue.add();
    // The places finish from the back: third, then second, while the first is still open. Nothing
    // may be released yet, or "c" would come ahead of "a".
    queue.finish(third, named("c"));
    queue.finish(second, AttachmentQueue::Outcome { std::nullopt, "refused", true, std::nullopt });
    EXPECT_TRUE(queue.takeReady().isEmpty());
    // Counts just the unfinished places, here the first one. Two others wait behind it, but only
    // "c" has an attachment, so the next check finds one.
    EXPECT_EQ(queue.pendingCount(), 1);
    EXPECT_EQ(queue.waitingAttachments().size(), 1);

    queue.finish(first, named("a"));
    queue.finish(first, named("again")); // already finished: ignored
    const QList<AttachmentQueue::Outcome> ready = queue.takeReady();
    // Finishing the first place releases all three at once. The refusal keeps its position between
    // the files, so its alert comes in order as well.
    ASSERT_EQ(ready.size(), 3);
    EXPECT_EQ(ready[0].attachment->fileName, QString("a"));
    EXPECT_EQ(ready[1].failure, QString("refused"));
    EXPECT_EQ(ready[2].attachment->fileName, QString("c"));
    EXPECT_EQ(queue.pendingCount(), 0);
    // Taking the outcomes removes them, so none is handed out twice.
    EXPECT_TRUE(queue.takeReady().isEmpty());
}

TEST_F(AttachmentsTest, ChipSymbolsAndSizes)
{
    Attachment pdf;
    pdf.id = QUuid::createUuid();
    pdf.type = AttachmentType::pdf;
    pdf.fileName = QStringLiteral("a-very-long-file-name-that-does-not-fit-in-the-chip-at-all.pdf");
    pdf.fileSize = 1500;
    AttachmentChipView chip(pdf);
    EXPECT_EQ(chip.symbolName(), QString("doc.richtext"));
    // The name is shortened with an ellipsis ahead of its end, so the extension stays readable.
    EXPECT_TRUE(chip.shownName().contains(QChar(0x2026)));
    EXPECT_TRUE(chip.shownName().endsWith(".pdf"));
    // 1500 bytes are 1.5 KB, and KB values are rounded to whole numbers, so the chip shows 2 KB.
    EXPECT_EQ(chip.sizeText(), QString("2 KB"));
    // Each unit has its own precision: KB has no decimals (12,300 gives 12), MB has one unless it
    // is zero (1 MB, 26.2 MB), and GB keeps two (3.50). One byte alone takes the singular.
    for (const auto &[bytes, text] : std::vector<std::pair<qint64, QString>> {
             { 0, "0 bytes" }, { 1, "1 byte" }, { 999, "999 bytes" }, { 12'300, "12 KB" }, { 1'000'000, "1 MB" },
             { 26'214'400, "26.2 MB" }, { 3'500'000'000, "3.50 GB" } })
        EXPECT_EQ(formatFileSize(bytes), text);
}

} // namespace
