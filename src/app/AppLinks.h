#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

// What the build fixed about this copy of the application: its version and build number, the
// product's web addresses, the update feed and the usage-report address. Every address may be
// empty; an empty one means the item that would use it is not offered.
struct AppLinks {
    QString version;     // empty: "1.0"
    QString buildNumber; // empty: "1"
    QUrl website;
    QUrl roadmap;
    QUrl donate;
    QUrl feedbackForm; // its query ends with "ticketType="
    QUrl updateFeed;
    QUrl usageReports;
    QString usageApplicationId;

    // The link keys the menus and buttons use.
    static constexpr char websiteKey[] = "website";
    static constexpr char roadmapKey[] = "roadmap";
    static constexpr char donateKey[] = "donate";
    static constexpr char blogKey[] = "blog";

    static AppLinks fromBuild();
    static const AppLinks &current();
    // Tests put their own in place (null: the build's again).
    static void setCurrent(const AppLinks *links);

    // The web page of a link key ("website", "roadmap", "donate", "blog" — the website's /blog
    // page); empty for an unknown key, a link this build has no address for, or one that is not
    // an http or https address.
    QUrl webLink(const QString &key) const;

    // "1.0 (1)": the version and, in brackets, the build number, each with its fallback.
    QString versionText() const;
};

} // namespace corvane
