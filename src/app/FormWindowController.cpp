#include "app/FormWindowController.h"

#include "app/AppLinks.h"
#include "ui/foundation/SingleWindow.h"
#include "platform/Log.h"
#include "platform/WebLinks.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#ifdef CORVANE_HAVE_WEB_VIEW
#include <QWebEngineView>
#endif

namespace corvane {

namespace {
SingleWindowController *g_current = nullptr;
FormWindowController::ViewFactory g_factory;

#ifdef CORVANE_HAVE_WEB_VIEW
class WebFormView : public FormView
{
public:
    QWidget *widget() override { return m_view; }
    void load(const QUrl &url) override { m_view->load(url); }

private:
    QPointer<QWebEngineView> m_view = new QWebEngineView;
};
#endif

// Without a web view the form is filled in the browser; the window says so and offers it again.
class BrowserFormView : public FormView
{
public:
    BrowserFormView()
    {
        auto *layout = new QVBoxLayout(m_page);
        layout->addStretch();
        auto *text = new QLabel(QObject::tr("The feedback form has opened in your browser."), m_page);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto *again = new QPushButton(QObject::tr("Open Again"), m_page);
        QObject::connect(again, &QPushButton::clicked, m_page, [this] { openWebAddress(m_url); });
        layout->addWidget(again, 0, Qt::AlignHCenter);
        layout->addStretch();
    }
    QWidget *widget() override { return m_page; }
    void load(const QUrl &url) override
    {
        m_url = url;
        openWebAddress(url);
    }

private:
    QPointer<QWidget> m_page = new QWidget;
    QUrl m_url;
};

std::unique_ptr<FormView> standardView()
{
#ifdef CORVANE_HAVE_WEB_VIEW
    return std::make_unique<WebFormView>();
#else
    return std::make_unique<BrowserFormView>();
#endif
}
} // namespace

QUrl FormWindowController::formUrl(const QUrl &formAddress, const QString &ticketType)
{
    if (!isWebAddress(formAddress))
        return {};
    // What a query value may hold, less the characters that would end or split the parameter.
    const QByteArray encoded = QUrl::toPercentEncoding(ticketType, QByteArrayLiteral("!$'()*,;:@/?"));
    const QUrl url(formAddress.toString(QUrl::FullyEncoded) + QString::fromLatin1(encoded), QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

bool FormWindowController::isAvailable()
{
    return isWebAddress(AppLinks::current().feedbackForm);
}

void FormWindowController::setViewFactory(ViewFactory factory)
{
    g_factory = std::move(factory);
}

FormWindowController *FormWindowController::current()
{
    return static_cast<FormWindowController *>(g_current);
}

FormWindowController::FormWindowController()
    : SingleWindowController(new QWidget(nullptr, Qt::Window), g_current)
    , m_view(g_factory ? g_factory() : standardView())
{
    QWidget *frame = window();
    frame->setObjectName(QStringLiteral("feedbackWindow"));
    frame->setWindowTitle(QStringLiteral("Corvane"));
    frame->resize(windowSize);
    frame->setMinimumSize(minimumWindowSize);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view->widget());
}

// The form's view holds its widget weakly; the window, deleted by the base, takes it along.
FormWindowController::~FormWindowController() = default;

void FormWindowController::load(const QUrl &url)
{
    m_url = url;
    m_view->load(url);
}

void FormWindowController::show(const QString &ticketType)
{
    const QUrl url = formUrl(AppLinks::current().feedbackForm, ticketType);
    if (url.isEmpty()) {
        clog("Feedback") << "This build has no feedback form";
        return;
    }
    if (FormWindowController *open = current()) {
        // Anything typed into the open form is replaced by the new request.
        open->load(url);
        bringOpenWindowForward(open);
        return;
    }
    auto *form = new FormWindowController;
    form->load(url);
    showInSlot(form, g_current);
}

} // namespace corvane
