#include "app/FormWindowController.h"

#include "app/AppLinks.h"
#include "app/SingleWindow.h"
#include "platform/Log.h"
#include "platform/WebLinks.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#ifdef CORVANE_HAVE_WEB_VIEW
#include <QWebEngineView>
#endif

namespace corvane {

namespace {
FormWindowController *g_current = nullptr;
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
    return g_current;
}

FormWindowController::FormWindowController()
    : m_window(new QWidget(nullptr, Qt::Window))
    , m_view(g_factory ? g_factory() : standardView())
{
    m_window->setObjectName(QStringLiteral("feedbackWindow"));
    m_window->setWindowTitle(QStringLiteral("Corvane"));
    m_window->resize(windowSize);
    m_window->setMinimumSize(minimumWindowSize);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view->widget());
    m_window->installEventFilter(this);
}

bool FormWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Closing the window empties the slot at once; the window and its controller go later.
    if (watched == m_window && event->type() == QEvent::Close) {
        if (g_current == this)
            g_current = nullptr;
        deleteLater();
    }
    return QObject::eventFilter(watched, event);
}

FormWindowController::~FormWindowController()
{
    if (g_current == this)
        g_current = nullptr;
    delete m_window.data();
}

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
    if (g_current) {
        // Anything typed into the open form is replaced by the new request.
        g_current->load(url);
        bringWindowForward(g_current->window());
        return;
    }
    g_current = new FormWindowController;
    g_current->load(url);
    showCentred(g_current->window());
}

} // namespace corvane
