// The feedback form's web view, in a module of its own (see app/FormWindowController.cpp).

#include <QWebEngineView>

// A new web view; its "url" property loads a page.
extern "C" Q_DECL_EXPORT QWidget *corvaneCreateWebView()
{
    return new QWebEngineView;
}
