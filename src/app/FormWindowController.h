#pragma once

#include "ui/foundation/SingleWindow.h"

#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>

namespace corvane {

// What shows the feedback form inside its window: the web view, or where the build has none, a
// page that hands the form to the browser.
class FormView
{
public:
    virtual ~FormView() = default;
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
};

// The feedback form window, one at a time, titled "Corvane": the hosted form preset to a ticket
// type ("Feature Request", "Issue Ticket", "Message"). A further request loads the new type into
// the open window and brings it to the front. Without a form address in this build nothing opens.
class FormWindowController : public SingleWindowController
{
    Q_OBJECT
public:
    static constexpr QSize windowSize { 700, 600 };
    static constexpr QSize minimumWindowSize { 500, 400 };

    static void show(const QString &ticketType);
    static FormWindowController *current();
    // Whether this build has a form to show.
    static bool isAvailable();

    // The form address with the ticket type percent-encoded after its closing "ticketType=";
    // empty when the result is not an http or https address.
    static QUrl formUrl(const QUrl &formAddress, const QString &ticketType);

    // The view the next window shows (tests; null: the standard one).
    using ViewFactory = std::function<std::unique_ptr<FormView>()>;
    static void setViewFactory(ViewFactory factory);

    const QUrl &url() const { return m_url; }

private:
    FormWindowController();
    ~FormWindowController() override;
    void load(const QUrl &url);

    std::unique_ptr<FormView> m_view;
    QUrl m_url;
};

} // namespace corvane
