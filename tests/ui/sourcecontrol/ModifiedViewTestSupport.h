#pragma once

#include "../inspector/InspectorTestSupport.h"

#include "InspectorPresenterDouble.h"
#include "git/OpenFileService.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/ProfileColorBadge.h"
#include "ui/sourcecontrol/AddRemoteSheet.h"
#include "ui/sourcecontrol/BranchSelectSheetView.h"
#include "ui/sourcecontrol/CommitTextInputView.h"
#include "ui/sourcecontrol/GenerateControl.h"
#include "ui/sourcecontrol/ModifiedFileRow.h"
#include "ui/sourcecontrol/ModifiedFilesList.h"
#include "ui/sourcecontrol/ModifiedFilesModel.h"
#include "ui/sourcecontrol/ModifiedView.h"
#include "ui/sourcecontrol/PushStatusButton.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace corvane::test {

using S = GitFileStatus::GitStatus;

// Records the windows the tab asks for.
using RecordingPresenter = InspectorPresenterDouble;

inline QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

inline QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

class ModifiedViewTest : public InspectorTest
{
protected:
    void TearDown() override
    {
        view.reset();
        InspectorTest::TearDown();
    }
    ModifiedView *makeView()
    {
        view = std::make_unique<ModifiedView>(*vm, &presenter);
        view->setAnimationDuration(0);
        view->resize(375, 560);
        view->show();
        return view.get();
    }
    // A render now, as the next turn would do.
    void rendered() { view->render(); }
    QStringList rowPaths() const
    {
        QStringList paths;
        for (const GitFileStatus &file : view->filesList()->filesModel()->files())
            paths << file.path;
        return paths;
    }
    void clickRow(const QString &path, Qt::MouseButton button = Qt::LeftButton)
    {
        ModifiedFilesList *list = view->filesList();
        const QModelIndex index = list->filesModel()->index(list->filesModel()->rowOf(path));
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        QTest::mouseClick(list->viewport(), button, {}, list->visualRect(index).center());
    }

    RecordingPresenter presenter;
    std::unique_ptr<ModifiedView> view;
};

} // namespace corvane::test
