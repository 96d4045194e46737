/*
 * Stands in for the presenter that inspector views ask for pages and windows, so a test can check
 * which requests a view made. The page factories share one template that builds the requested
 * type, while the show functions append to two public lists in the order of the calls. Nothing
 * here clears those lists, so a double that is reused still holds its earlier entries.
 */
#pragma once

#include "ui/inspector/InspectorPresenter.h"

#include <QLabel>
#include <QList>
#include <QVBoxLayout>

#include <utility>

namespace corvane::test {

// The inspector's presenter for views tested alone: each page is one label naming what it stands
// for (object name "presentedPage"), and every window asked for is recorded, not opened.
class InspectorPresenterDouble : public InspectorPresenter
{
public:
    struct Call {
        QString kind;
        QUrl url;
        QString path;
        bool operator==(const Call &) const = default;
    };

    // Page must be constructible from a parent widget alone and must not install a layout itself,
    // since a widget takes only one.
    template<class Page> static Page *labelledPage(const QString &text, QWidget *parent)
    {
        auto *page = new Page(parent);
        auto *layout = new QVBoxLayout(page);
        auto *label = new QLabel(text, page);
        label->setObjectName(QStringLiteral("presentedPage"));
        layout->addWidget(label);
        return page;
    }

    QWidget *makeModifiedPage(InspectorViewModel &, QWidget *parent) override
    {
        return labelledPage<QWidget>(QStringLiteral("modified page"), parent);
    }
    InspectorIssuePage *makeIssuePlanPage(const store::Ref<Issue> &, QWidget *parent) override
    {
        return labelledPage<InspectorIssuePage>(QStringLiteral("issue plan page"), parent);
    }
    InspectorIssuePage *makeIssueDetailPage(IssueDetailViewModel &, const store::Ref<Issue> &,
                                            std::shared_ptr<store::ModelContainer>, QWidget *parent) override
    {
        return labelledPage<InspectorIssuePage>(QStringLiteral("issue detail page"), parent);
    }
    void showFilePreview(const QUrl &url, QWidget *) override { calls.append({ "preview", url, {} }); }
    void showDiff(const QUrl &, const QString &path, const QUrl &url, QWidget *) override
    {
        // The first URL is dropped, so two diffs that differ only there compare equal as Call
        // values.
        calls.append({ "diff", url, path });
    }
    void showSkillVersionPreview(const store::Ref<SkillVersion> &version, const QString &skillName,
                                 QWidget *) override
    {
        previews.append({ version, skillName });
    }

    QList<Call> calls;
    QList<std::pair<store::Ref<SkillVersion>, QString>> previews;
};

} // namespace corvane::test
