// giftvane-harvest as scripts run it: the real executable against the stand-in sites, which
// answer from this test's event loop, with a home folder of its own.
#include "harvest/harvestrun.h"
#include "ledger/ledger.h"
#include "sandbox/sandbox.h"
#include "standin.h"
#include "version.h"
#include "warnings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using sandbox::Fault;
using sandbox::Site;

namespace {

// The stand-in's resource id in a row's key ("/libao/100105.html", "300105").
int idIn(const QString &key) {
    return QRegularExpression(QStringLiteral("\\d+")).match(key).captured().toInt();
}

// A printed TSV row.
struct Row {
    QString code, title, size, mark, site, source, key;
    int id() const { return idIn(key); }
};

// The command run as a child process.
struct Command {
    sandbox::Sandbox sites{3};
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess child;
    QByteArray out, err;
    bool ended = false;

    Command() {
        if (!sites.start() || !home.isValid())
            qFatal("the stand-in sites or the home folder could not be made");
        environment = QProcessEnvironment::systemEnvironment();
        // No display of any kind: the command must not need one.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        for (const QString &line : sites.environmentLines())
            environment.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(u"data"_qs));
        QObject::connect(&child, &QProcess::readyReadStandardOutput,
                         [this] { out += child.readAllStandardOutput(); });
        QObject::connect(&child, &QProcess::readyReadStandardError,
                         [this] { err += child.readAllStandardError(); });
        QObject::connect(&child, &QProcess::finished, [this] {
            out += child.readAllStandardOutput();
            err += child.readAllStandardError();
            ended = true;
        });
    }
    ~Command() {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
    }

    QString ledgerPath() const { return home.filePath(u"data/Giftvane/ledger.sqlite"_qs); }
    void start(const QStringList &arguments) {
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(HARVEST_COMMAND), arguments);
    }
    // Its exit status, or -1 when it did not end by itself in time.
    int finish(int timeoutMs = 30000) {
        if (!runUntil([this] { return ended; }, timeoutMs))
            return -1;
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
    int run(const QStringList &arguments) {
        start(arguments);
        return finish();
    }
    QStringList lines() const { return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts); }
    QList<Row> rows() const {
        QList<Row> rows;
        for (const QString &line : lines()) {
            const QStringList f = line.split(u'\t');
            if (f.size() != 7)
                qFatal("not a row of seven fields: %s", qPrintable(line));
            rows.append({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
        }
        return rows;
    }
    QStringList pagesAsked() const {
        static const QRegularExpression page(
            QStringLiteral("^/(libao/index_\\d+|tiquma/index_\\d+|new/\\d+)\\.html"));
        return targets(sites.requests()).filter(page);
    }
    QHash<QString, LedgerRow> ledger() const {
        Ledger ledger(ledgerPath());
        QHash<QString, LedgerRow> rows;
        if (!ledger.open())
            return rows;
        for (const LedgerRow &row : ledger.rows({}))
            rows.insert(row.code, row);
        return rows;
    }
};

// The pages' sources in the order their rows first appeared.
QStringList sourcesInOrder(const QList<Row> &rows) {
    QStringList sources;
    for (const Row &row : rows) {
        if (sources.isEmpty() || sources.last() != row.source)
            sources.append(row.source);
    }
    return sources;
}

QString expectedMark(const QString &code) {
    return code.endsWith(u'8') || code.endsWith(u'9') ? u"×"_qs : u"√"_qs;
}

} // namespace

class TestHarvestCommand final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { failOnWarnings(); }

    // --- ranges and sites ---------------------------------------------------------------------

    void pagesAreHarvestedInTurn_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("firstId"); // of page 0
        QTest::newRow("one libao page")
            << QStringList{u"libao"_qs, u"4"_qs} << QStringList{u"/libao/index_4.html"_qs} << 100000;
        QTest::newRow("libao range") << QStringList{u"libao"_qs, u"1-3"_qs}
                                     << QStringList{u"/libao/index_1.html"_qs, u"/libao/index_2.html"_qs,
                                                    u"/libao/index_3.html"_qs}
                                     << 100000;
        QTest::newRow("tiquma") << QStringList{u"tiquma"_qs, u"3"_qs}
                                << QStringList{u"/tiquma/index_3.html"_qs} << 200000;
        QTest::newRow("share range") << QStringList{u"share"_qs, u"1-2"_qs}
                                     << QStringList{u"/new/1.html"_qs, u"/new/2.html"_qs} << 300000;
        QTest::newRow("list in the order given, each once")
            << QStringList{u"libao"_qs, u"150,0,149-150"_qs}
            << QStringList{u"/libao/index_150.html"_qs, u"/libao/index_0.html"_qs,
                           u"/libao/index_149.html"_qs}
            << 100000;
    }
    void pagesAreHarvestedInTurn() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, asked);
        QFETCH(int, firstId);
        Command c;
        QCOMPARE(c.run(arguments), 0);
        QCOMPARE(c.pagesAsked(), asked);
        QCOMPARE(c.err, QByteArray());

        const QList<Row> rows = c.rows();
        QStringList pages;
        for (const QString &target : asked)
            pages.append(QRegularExpression(u"(\\d+)\\.html"_qs).match(target).captured(1));
        QCOMPARE(sourcesInOrder(rows), pages); // one page's rows all before the next page's
        QCOMPARE(rows.size(), 20 * asked.size());
        QSet<int> ids;
        for (const Row &row : rows) {
            const int id = row.id();
            ids.insert(id);
            QCOMPARE(id / 100, firstId / 100 + row.source.toInt());
            QCOMPARE(row.site, arguments[0]);
            QCOMPARE(row.code, c.sites.codeFor(id));
            QVERIFY2(row.title.startsWith(c.sites.titleFor(id)), qPrintable(row.title));
            QVERIFY(!row.size.isEmpty());
            QCOMPARE(row.mark, row.site == u"share" ? QString() : expectedMark(row.code));
        }
        QCOMPARE(ids.size(), rows.size());
    }

    void overlappedPagesGiveTheSequentialRows_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("libao, irregular and foreign pages among them") << QStringList{u"libao"_qs, u"5-8"_qs};
        QTest::newRow("share") << QStringList{u"share"_qs, u"1-3"_qs};
    }
    void overlappedPagesGiveTheSequentialRows() {
        QFETCH(QStringList, arguments);
        Command overlapped, sequential;
        overlapped.sites.setLatency(5);
        QCOMPARE(overlapped.run(arguments), 0);
        QCOMPARE(sequential.run(QStringList{u"--requests-per-host"_qs, u"1"_qs} + arguments), 0);
        QCOMPARE(sourcesInOrder(overlapped.rows()), sourcesInOrder(sequential.rows()));
        QStringList rows = overlapped.lines(), expected = sequential.lines();
        rows.sort();
        expected.sort();
        QCOMPARE(rows, expected);
        // However many pages were in flight, no host had more than its six at once.
        for (const Site site : {Site::Listing, Site::Share, Site::CloudDisk})
            QVERIFY(overlapped.sites.peakInFlight(site) <= HarvestRun::kDefaultParallelism);
    }

    void searchesSendTheKeyword_data() {
        QTest::addColumn<QString>("harvest");
        QTest::addColumn<QString>("asked");
        QTest::newRow("listing site") << u"search"_qs << u"/plus/search.php?"_qs;
        QTest::newRow("share site") << u"share-search"_qs << u"/index.html?s=200003&k=%E7%A4%BC%E5%8C%85"_qs;
    }
    void searchesSendTheKeyword() {
        QFETCH(QString, harvest);
        QFETCH(QString, asked);
        Command c;
        QCOMPARE(c.run({harvest, u"礼包"_qs}), 0);
        const QStringList sent = targets(c.sites.requests());
        QVERIFY2(sent.first().startsWith(asked), qPrintable(sent.first()));
        QVERIFY(sent.first().contains(u"%E7%A4%BC%E5%8C%85"));
        const QList<Row> rows = c.rows();
        QVERIFY(rows.size() >= 10);
        for (const Row &row : rows) {
            QCOMPARE(row.site, harvest);
            QCOMPARE(row.source, u"礼包"_qs);
            QVERIFY(row.title.contains(u"礼包"));
            QCOMPARE(row.code, c.sites.codeFor(row.id()));
        }
    }

    void shareSearchFindingNothingIsRead() {
        Command c;
        QCOMPARE(c.run({u"share-search"_qs, u"无此资源"_qs}), 0);
        QCOMPARE(c.out, QByteArray());
        QCOMPARE(QString::fromUtf8(c.err), u"搜索[无此资源]: 抱歉!未找到相关资源!\n"_qs);
    }

    // --- formats ------------------------------------------------------------------------------

    void rowIsOneLineThatCannotDriveTheTerminal_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("tsv") << false;
        QTest::newRow("json") << true;
    }
    void rowIsOneLineThatCannotDriveTheTerminal() {
        // A title with line breaks, escape and OSC sequences, NUL, VT, FF, NEL, a C1 CSI, DEL
        // and the Unicode line and paragraph separators.
        QFETCH(bool, json);
        const QString hostile = u"坏\t标题\n第二行\r完\x1b[31m红\x1b]0;pwn\x07"_qs + QChar(0) +
                                u"\v\f\u0085\u009b2J\x7f\u2028\u2029\"\\尾"_qs;
        Command c;
        const auto block = [](int id, const QString &title) -> QString {
            const QString link = u"/libao/" + QString::number(id) + u".html";
            return u"<li><h2><a href=\"" + link + u"\" class=\"title\" target=\"_blank\">" + title +
                   u"</a></h2><p><small>文件大小：</small>1.5 GB</p><span class=\"info\"><a href=\"" + link +
                   u"\">详情</a></span></li>\n";
        };
        const QByteArray page = (u"<html><body><ul>" + block(100100, hostile) + block(100101, u"好标题"_qs) +
                                 u"</ul></body></html>")
                                    .toUtf8();
        c.sites.setHandler(Site::Listing, "/libao/index_1.html", [page](const sandbox::Request &) {
            return sandbox::Response{200, "text/html; charset=utf-8", page, {}};
        });
        QStringList arguments{u"libao"_qs, u"1"_qs};
        arguments.prepend(json ? u"--json"_qs : u"--header"_qs);
        QCOMPARE(c.run(arguments), 0);
        // Nothing a terminal acts on reaches it: no C0 but the line ends and the TSV's tabs, no
        // DEL, no C1, no U+2028 or U+2029.
        static const QRegularExpression control(
            QStringLiteral("[\\x00-\\x08\\x0b-\\x1f\\x7f-\\x9f\\x{2028}\\x{2029}]"));
        QVERIFY2(!QString::fromUtf8(c.out).contains(control), c.out.constData());
        QVERIFY(!json || !c.out.contains('\t'));
        QStringList lines = c.lines();
        QCOMPARE(lines.size(), json ? 2 : 3);
        const QString code = c.sites.codeFor(100100);
        if (!json) {
            QCOMPARE(lines.takeFirst(), u"code\ttitle\tsize\tmark\tsite\tsource\tkey"_qs);
            QString shown = hostile;
            shown.replace(control, u" "_qs).replace(u'\t', u' ').replace(u'\n', u' ');
            QCOMPARE(lines.filter(code), QStringList{code + u'\t' + shown + u"\t1.5\t" + expectedMark(code) +
                                                     u"\tlibao\t1\t/libao/100100.html"});
            return;
        }
        // JSON escapes them all: the title reads back as it was.
        const QString line = lines.filter(code).value(0);
        QJsonParseError error;
        const QJsonObject row = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(row.value(u"title").toString(), hostile);
    }

    void rowsWithoutACodeArePrinted() {
        Command c;
        QCOMPARE(c.run({u"libao"_qs, QString::number(sandbox::Sandbox::kIrregularPage)}), 0);
        const QList<Row> rows = c.rows();
        QCOMPARE(rows.size(), 20);
        const auto noCode =
            std::count_if(rows.begin(), rows.end(), [](const Row &r) { return r.code.isEmpty(); });
        QCOMPARE(noCode, 1); // block 9 has no link
    }

    void jsonLinesCarryNamedFields_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("sourceField");
        QTest::addColumn<bool>("markKnown");
        QTest::newRow("page") << u"tiquma"_qs << QStringList{u"--json"_qs, u"tiquma"_qs, u"2"_qs}
                              << u"page"_qs << true;
        QTest::newRow("search") << u"search"_qs << QStringList{u"search"_qs, u"礼包"_qs, u"--json"_qs}
                                << u"keyword"_qs << true;
        QTest::newRow("share page") << u"share"_qs << QStringList{u"--json"_qs, u"share"_qs, u"2"_qs}
                                    << u"page"_qs << false;
    }
    void jsonLinesCarryNamedFields() {
        QFETCH(QString, site);
        QFETCH(QStringList, arguments);
        QFETCH(QString, sourceField);
        QFETCH(bool, markKnown);
        Command c;
        QCOMPARE(c.run(arguments), 0);
        const QStringList lines = c.lines();
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines) {
            QJsonParseError error;
            const QJsonObject row = QJsonDocument::fromJson(line.toUtf8(), &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            QStringList fields{u"code"_qs,      u"title"_qs, u"size"_qs,  u"mark"_qs,
                               u"markKnown"_qs, u"site"_qs,  sourceField, u"key"_qs};
            fields.sort();
            QCOMPARE(row.keys(), fields);
            QCOMPARE(row.value(u"site").toString(), site);
            const int id = idIn(row.value(u"key").toString());
            const QString code = row.value(u"code").toString();
            QCOMPARE(code, c.sites.codeFor(id));
            QVERIFY(row.value(u"title").toString().startsWith(c.sites.titleFor(id)));
            QCOMPARE(row.value(u"markKnown"), QJsonValue(markKnown));
            QCOMPARE(row.value(u"mark").toString(), markKnown ? expectedMark(code) : QString());
            if (sourceField == u"page")
                QCOMPARE(row.value(u"page"), QJsonValue(2));
            else
                QCOMPARE(row.value(u"keyword"), QJsonValue(u"礼包"_qs));
        }
    }

    // --- exit statuses ------------------------------------------------------------------------

    void unreadablePageExitsOneAfterTheOthers_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("why");
        QTest::newRow("404") << Fault::NotFound << u"HTTP 404"_qs;
        QTest::newRow("reset") << Fault::Reset << u"无法连接 %1"_qs; // %1: the site's host:port
        QTest::newRow("truncated") << Fault::Truncated << u"内容不完整"_qs;
        QTest::newRow("gzip cut short") << Fault::TruncatedGzipChunked << u"内容不完整"_qs;
    }
    void unreadablePageExitsOneAfterTheOthers() {
        QFETCH(Fault, fault);
        QFETCH(QString, why);
        Command c;
        why.replace(u"%1"_qs, QUrl(c.sites.address(Site::Listing)).authority());
        c.sites.setFault(QStringLiteral("^/libao/index_2\\.html$"), fault);
        QCOMPARE(c.run({u"libao"_qs, u"1-3"_qs}), 1);
        const QList<Row> rows = c.rows();
        QCOMPARE(rows.size(), 40);
        QCOMPARE(sourcesInOrder(rows), (QStringList{u"1"_qs, u"3"_qs}));
        QCOMPARE(QString::fromUtf8(c.err), u"第2页: 页面获取失败,请稍后再试 (" + why + u")\n");
        // The pages read are recorded, the unreadable one is not. (A row of page 3 may have lost
        // its code to the connection page 2 broke: a failed request is not asked again, and a
        // row without a code is printed, not recorded.)
        const auto ledger = c.ledger();
        QCOMPARE(ledger.size(),
                 std::count_if(rows.begin(), rows.end(), [](const Row &row) { return !row.code.isEmpty(); }));
        QCOMPARE_GE(ledger.size(), 20);
        for (const LedgerRow &row : ledger)
            QVERIFY(row.source == u"1" || row.source == u"3");
    }

    void unreachableSiteExitsOne() {
        Command c;
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress(u"127.0.0.2"_qs)));
        const QString address = u"http://127.0.0.2:" + QString::number(closed.serverPort());
        closed.close();
        c.environment.insert(u"GIFTVANE_LISTING_SITE"_qs, address);
        QCOMPARE(c.run({u"tiquma"_qs, u"1-2"_qs}), 1);
        QCOMPARE(c.out, QByteArray());
        const QString why = u"(无法连接 127.0.0.2:" + QString::number(QUrl(address).port()) + u")";
        QCOMPARE(QString::fromUtf8(c.err), u"第1页: 页面获取失败,请稍后再试 " + why +
                                               u"\n第2页: 页面获取失败,请稍后再试 " + why + u"\n");
    }

    void badArgumentsExitTwo_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("problem");
        QTest::newRow("nothing") << QStringList{} << u"missing the harvest"_qs;
        QTest::newRow("unknown harvest")
            << QStringList{u"libai"_qs, u"1"_qs} << u"unknown harvest \"libai\""_qs;
        QTest::newRow("no pages") << QStringList{u"libao"_qs} << u"libao needs pages"_qs;
        QTest::newRow("not pages") << QStringList{u"share"_qs, u"1-"_qs} << u"bad pages \"1-\""_qs;
        QTest::newRow("empty list item") << QStringList{u"libao"_qs, u"1,,2"_qs} << u"bad pages \"1,,2\""_qs;
        QTest::newRow("reversed") << QStringList{u"tiquma"_qs, u"5-1"_qs} << u"5 comes after 1"_qs;
        QTest::newRow("after the last page") << QStringList{u"libao"_qs, u"149-151"_qs}
                                             << u"page 151 is out of range: pages go from 0 to 150"_qs;
        QTest::newRow("beyond 16 bits")
            << QStringList{u"libao"_qs, u"65536"_qs} << u"page 65536 is out of range"_qs;
        QTest::newRow("no keyword") << QStringList{u"search"_qs} << u"search needs a keyword"_qs;
        QTest::newRow("empty keyword")
            << QStringList{u"share-search"_qs, u""_qs} << u"share-search needs a keyword"_qs;
        QTest::newRow("short keyword")
            << QStringList{u"search"_qs, u"礼"_qs} << u"keyword \"礼\" is too short"_qs;
        QTest::newRow("extra argument")
            << QStringList{u"libao"_qs, u"1"_qs, u"2"_qs} << u"unexpected argument \"2\""_qs;
        QTest::newRow("unknown option") << QStringList{u"--jsn"_qs, u"libao"_qs, u"1"_qs} << u"'jsn'"_qs;
        QTest::newRow("requests per host")
            << QStringList{u"--requests-per-host"_qs, u"7"_qs, u"libao"_qs, u"1"_qs}
            << u"--requests-per-host takes a number from 1 to 6, not \"7\""_qs;
        QTest::newRow("new without ledger")
            << QStringList{u"--new"_qs, u"--no-ledger"_qs, u"libao"_qs, u"1"_qs}
            << u"--new needs the ledger"_qs;
        QTest::newRow("watch too often")
            << QStringList{u"watch"_qs, u"--every"_qs, u"4"_qs} << u"--every takes minutes from 5 to 1440"_qs;
        QTest::newRow("watch a search")
            << QStringList{u"watch"_qs, u"libao,search"_qs} << u"unknown kind \"search\""_qs;
        QTest::newRow("once, not watching")
            << QStringList{u"--once"_qs, u"libao"_qs, u"1"_qs} << u"--once is for the watch only"_qs;
    }
    void unusableSiteAddressesExitTwo_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("problem");
        QTest::newRow("not http") << u"ftp://127.0.0.2/"_qs << u"is not an http or https address"_qs;
        QTest::newRow("no scheme") << u"127.0.0.2:8080"_qs << u"is not an http or https address"_qs;
        QTest::newRow("user-info") << u"http://me:secret@127.0.0.2"_qs
                                   << u"carries a user name or password"_qs;
    }
    void unusableSiteAddressesExitTwo() {
        QFETCH(QString, address);
        QFETCH(QString, problem);
        Command c;
        c.environment.insert(u"GIFTVANE_CLOUD_DISK_HOST"_qs, address);
        QCOMPARE(c.run({u"libao"_qs, u"1"_qs}), 2);
        const QString said = QString::fromUtf8(c.err);
        QVERIFY2(said.startsWith(u"giftvane-harvest: GIFTVANE_CLOUD_DISK_HOST ") && said.contains(problem),
                 qPrintable(said));
        QVERIFY(c.sites.requests().isEmpty());
    }

    void badArgumentsExitTwo() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        Command c;
        QCOMPARE(c.run(arguments), 2);
        QCOMPARE(c.out, QByteArray());
        const QString err = QString::fromUtf8(c.err);
        QCOMPARE(err.count(u'\n'), 1);
        QVERIFY2(err.startsWith(u"giftvane-harvest: ") && err.contains(problem) && err.contains(u"--help"),
                 qPrintable(err));
        QVERIFY(c.sites.requests().isEmpty());
        QVERIFY(!QFileInfo::exists(c.ledgerPath()));
    }

    void helpAndVersion() {
        Command help;
        QCOMPARE(help.run({u"libao"_qs, u"--help"_qs}), 0);
        const QString usage = QString::fromUtf8(help.out);
        for (const char *word :
             {"Usage: giftvane-harvest", "libao PAGES", "tiquma PAGES", "share PAGES", "search KEYWORD",
              "share-search KEYWORD", "--json", "--header", "--no-ledger", "--requests-per-host", "130"})
            QVERIFY2(usage.contains(QLatin1StringView(word)), word);
        QVERIFY(help.sites.requests().isEmpty());

        Command version;
        QCOMPARE(version.run({u"--version"_qs}), 0);
        QCOMPARE(version.out, QByteArray("giftvane-harvest " GIFTVANE_VERSION "\n"));
    }

    // --- ledger -------------------------------------------------------------------------------

    void rowsAreRecordedAsTheWindowWould_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("recordedAs"); // site, tab, source
        QTest::newRow("libao") << QStringList{u"libao"_qs, u"1"_qs}
                               << QStringList{u"listing"_qs, u"资源①"_qs, u"1"_qs};
        QTest::newRow("share") << QStringList{u"share"_qs, u"2"_qs}
                               << QStringList{u"share"_qs, u"资源②"_qs, u"2"_qs};
        QTest::newRow("tiquma") << QStringList{u"tiquma"_qs, u"3"_qs}
                                << QStringList{u"listing"_qs, u"资源③"_qs, u"3"_qs};
        QTest::newRow("search") << QStringList{u"search"_qs, u"礼包"_qs}
                                << QStringList{u"listing"_qs, u"资源①"_qs, u"礼包"_qs};
        QTest::newRow("share-search") << QStringList{u"share-search"_qs, u"礼包"_qs}
                                      << QStringList{u"share"_qs, u"资源②"_qs, u"礼包"_qs};
    }
    void rowsAreRecordedAsTheWindowWould() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, recordedAs);
        Command c;
        QCOMPARE(c.run(arguments), 0);
        const auto ledger = c.ledger();
        const QList<Row> rows = c.rows();
        QCOMPARE(ledger.size(), rows.size());
        for (const Row &row : rows) {
            QVERIFY(ledger.contains(row.code));
            const LedgerRow &kept = ledger[row.code];
            QCOMPARE((QStringList{kept.title, kept.size, kept.mark}),
                     (QStringList{row.title, row.size, row.mark}));
            QCOMPARE((QStringList{kept.site, kept.tab, kept.source}), recordedAs);
        }
    }

    void newWritesOnlyCodesNotSeenBefore() {
        // A first run sees page 1; the next, with --new over pages 1 and 2, writes only page 2's
        // rows, and takes page 1's codes from the ledger instead of its detail pages.
        Command c;
        QCOMPARE(c.run({u"libao"_qs, u"1"_qs}), 0);
        c.out.clear();
        c.ended = false;
        c.sites.clearRequests();
        QCOMPARE(c.run({u"--new"_qs, u"libao"_qs, u"1-2"_qs}), 0);
        const QList<Row> rows = c.rows();
        QCOMPARE(rows.size(), 20);
        for (const Row &row : rows)
            QCOMPARE(row.source, u"2"_qs);
        int voidOnPageOne = 0;
        for (const auto &kept : c.ledger())
            voidOnPageOne += kept.source == u"1" && kept.mark == u"×";
        QCOMPARE(targets(c.sites.requests(Site::Listing))
                     .filter(QRegularExpression(u"^/libao/1001\\d\\d"_qs))
                     .size(),
                 voidOnPageOne);
    }

    void newPrintsACodeOnceWhenItMovesToTheNextPage() {
        // The listing shifted while the pages were read: page 2 now holds what page 1 held.
        Command c;
        WebClient web;
        QString pageOne;
        auto fetch = [](WebClient *client, QString url, QString *text) -> QCoro::Task<> {
            const Fetched fetched = co_await client->FetchPageText(url);
            *text = fetched.text;
        }(&web, c.sites.address(Site::Listing) + u"/libao/index_1.html", &pageOne);
        QVERIFY(runUntil([&] { return !pageOne.isEmpty(); }));
        c.sites.setHandler(Site::Listing, "/libao/index_2.html", [&](const sandbox::Request &) {
            return sandbox::Response{200, "text/html; charset=utf-8", pageOne.toUtf8()};
        });
        QCOMPARE(c.run({u"--new"_qs, u"libao"_qs, u"1-2"_qs}), 0);
        QCOMPARE(sourcesInOrder(c.rows()), QStringList{u"1"_qs});
        QCOMPARE(c.rows().size(), 20);
    }

    void markNotReadIsRecordedAsUnknown() {
        Command c;
        const QString unread = c.sites.codeFor(100105);
        c.sites.setFault(u"^/lb/" + unread, Fault::Reset);
        QCOMPARE(c.run({u"--json"_qs, u"libao"_qs, u"1"_qs}), 0);
        const QJsonObject row = QJsonDocument::fromJson(c.lines().filter(unread).value(0).toUtf8()).object();
        QCOMPARE(row.value(u"mark").toString(), u"√"_qs); // as the window shows it
        QCOMPARE(row.value(u"markKnown"), QJsonValue(false));
        const auto ledger = c.ledger();
        QCOMPARE(ledger.size(), 20);
        QCOMPARE(ledger[unread].mark, QString());
        QCOMPARE(ledger[c.sites.codeFor(100106)].mark, expectedMark(c.sites.codeFor(100106)));
    }

    void noLedgerLeavesNoFile() {
        Command c;
        QCOMPARE(c.run({u"--no-ledger"_qs, u"libao"_qs, u"1"_qs}), 0);
        QCOMPARE(c.rows().size(), 20);
        QVERIFY(!QFileInfo::exists(c.ledgerPath()));
    }

    void ledgerThatCannotOpenIsSaidOnceAndTheHarvestGoesOn() {
        Command c;
        QVERIFY(QDir().mkpath(c.ledgerPath())); // a folder where the file should be
        QCOMPARE(c.run({u"libao"_qs, u"1-2"_qs}), 0);
        QCOMPARE(c.rows().size(), 40);
        const QString err = QString::fromUtf8(c.err);
        QCOMPARE(err.count(u'\n'), 1);
        QVERIFY2(err.startsWith(u"giftvane-harvest: 接收记录已关闭, the ledger is off"), qPrintable(err));
    }

    void needsNoDisplay() {
        Command c;
        for (const QString &name : {u"DISPLAY"_qs, u"WAYLAND_DISPLAY"_qs, u"QT_QPA_PLATFORM"_qs})
            QVERIFY(!c.environment.contains(name));
        QCOMPARE(c.run({u"share"_qs, u"3"_qs}), 0);
        QCOMPARE(c.rows().size(), 20);
        QCOMPARE(c.err, QByteArray()); // nor a word about a missing one
    }

    // --- ends from outside --------------------------------------------------------------------

    void signalEndsTheHarvestCleanly_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("hanging");
        QTest::addColumn<int>("recorded");
        QTest::newRow("SIGTERM, next page hangs") << int(SIGTERM) << u"^/libao/index_2\\.html"_qs << 20;
        QTest::newRow("SIGINT, next page hangs") << int(SIGINT) << u"^/libao/index_2\\.html"_qs << 20;
        QTest::newRow("SIGTERM, gift pages hang") << int(SIGTERM) << u"^/lb/"_qs << 0;
    }
    void signalEndsTheHarvestCleanly() {
        QFETCH(int, signal);
        QFETCH(QString, hanging);
        QFETCH(int, recorded);
        Command c;
        c.sites.setFault(hanging, Fault::Hang);
        c.start({u"libao"_qs, u"1-3"_qs});
        const QRegularExpression hung(hanging);
        // The next page is asked for while the one before still resolves: that one ends first.
        QVERIFY(runUntil([&] {
            return !targets(c.sites.requests()).filter(hung).isEmpty() && c.lines().size() == recorded;
        }));
        // Whatever it links, no widget module is loaded into the process.
        QFile maps(u"/proc/" + QString::number(c.child.processId()) + u"/maps");
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt6Core") && !mapped.contains("libQt6Widgets"));

        QCOMPARE(::kill(pid_t(c.child.processId()), signal), 0);
        QVERIFY(runUntil([&] { return c.ended; }, scaled(10000)));
        // Cleaned up, then ended by the signal itself, as a shell's loop expects.
        QCOMPARE(c.child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(c.child.exitCode(), signal);
        QVERIFY(c.pagesAsked().filter(u"index_3"_qs).isEmpty());
        QCOMPARE(c.rows().size(), recorded);
        QCOMPARE(c.ledger().size(), recorded); // the file opens: nothing was left half-written
        QVERIFY(QFileInfo::exists(c.ledgerPath()));
    }

    void closedOutputEndsTheHarvest() {
        Command c;
        c.sites.setLatency(20);
        // The reader takes one row and goes, as `| head -n 1` does; the command is not killed
        // by SIGPIPE but ends by itself.
        QProcess head;
        c.child.setStandardOutputProcess(&head);
        head.start(u"head"_qs, {u"-n"_qs, u"1"_qs});
        c.start({u"libao"_qs, u"1-3"_qs});
        QCOMPARE(c.finish(), 141);
        QVERIFY(runUntil([&] { return head.state() == QProcess::NotRunning; }));
        QCOMPARE(head.readAllStandardOutput().count('\t'), 6);
        QCOMPARE(c.err, QByteArray());
        QVERIFY(c.pagesAsked().filter(u"index_3"_qs).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHarvestCommand)
#include "test_harvestcommand.moc"
