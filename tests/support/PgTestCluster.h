#pragma once
// A throw-away PostgreSQL/PostGIS cluster for tests: initdb into a temporary
// folder, the server on a Unix socket in that folder and on 127.0.0.1 at a
// free port, one database "brevant_test" with the postgis extension. It never
// touches a cluster of the system. The server refuses to run as root, so under
// root the cluster belongs to the "postgres" account (runuser); otherwise to
// the user running the tests. Local connections are trusted; connections over
// 127.0.0.1 need the password of a login role (AddPasswordRole).
//
// Header-only. The server programs (initdb, pg_ctl) run as processes; SQL goes
// through libpq in this process, so a statement costs no program start.

#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace testsupport {

class PgTestCluster {
public:
    PgTestCluster() = default;
    ~PgTestCluster() { Stop(); }
    PgTestCluster(const PgTestCluster&) = delete;
    PgTestCluster& operator=(const PgTestCluster&) = delete;

    // Creates and starts the cluster; false with Error() when it cannot.
    bool Start()
    {
        m_bin = serverBinFolder();
        if (m_bin.isEmpty())
            return failed(QStringLiteral("no PostgreSQL server programs (initdb) under /usr/lib/postgresql"));
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/brevant-pg-XXXXXX"));
        if (!m_dir->isValid())
            return failed(QStringLiteral("no temporary folder"));
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (!pw)
                return failed(QStringLiteral("running as root without a postgres account"));
            if (chown(QFile::encodeName(m_dir->path()).constData(), pw->pw_uid, pw->pw_gid) != 0)
                return failed(QStringLiteral("cannot hand the folder to postgres"));
            m_runAs = QStringLiteral("postgres");
        }
        if (!server(QStringLiteral("initdb"), {"-D", DataFolder(), "-U", "postgres", "-E", "UTF8", "--no-locale",
                                              "--no-sync", "--auth-local=trust", "--auth-host=scram-sha-256"}))
            return false;
        // Another program may take the free port between the probe and the start: try again on a new one.
        bool started = false;
        for (int attempt = 0; attempt < 4 && !started; ++attempt) {
            m_port = freePort();
            if (m_port <= 0)
                return failed(QStringLiteral("no free port"));
            started = StartServer();
        }
        if (!started)
            return false;
        if (!Sql(QStringLiteral("CREATE DATABASE brevant_test"), QStringLiteral("postgres")))
            return false;
        return Sql(QStringLiteral("CREATE EXTENSION postgis"));
    }

    // pg_ctl start (again, after StopServer) and wait until it answers.
    bool StartServer()
    {
        // fsync off: the data reaches the operating system, which stays up; a
        // stop in "immediate" mode still keeps every commit.
        const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                    .arg(SocketFolder())
                                    .arg(m_port);
        return server(QStringLiteral("pg_ctl"), {"-D", DataFolder(), "-l", m_dir->filePath("server.log"), "-w", "-t",
                                                 QString::number(testsupport::kPatienceMs / 1000), "-o", options, "start"});
    }
    // Stops the server at once (as a crash or a pulled plug would).
    bool StopServer(const QString& mode = QStringLiteral("immediate"))
    {
        return server(QStringLiteral("pg_ctl"), {"-D", DataFolder(), "-m", mode, "-w", "stop"});
    }
    void Stop()
    {
        if (m_dir && QFile::exists(DataFolder() + QStringLiteral("/postmaster.pid")))
            StopServer();
        m_dir.reset();
    }

    // Runs SQL in the database (one or more statements in one transaction,
    // which the first error ends); false with Error().
    bool Sql(const QString& sql, const QString& database = QStringLiteral("brevant_test"))
    {
        return run(sql, database, nullptr);
    }
    // The result rows of the last statement, each row one line, columns
    // separated by "|".
    QString Query(const QString& sql)
    {
        QString out;
        run(sql, QStringLiteral("brevant_test"), &out);
        return out.trimmed();
    }
    // A login role with a password (for connections over 127.0.0.1).
    bool AddPasswordRole(const QString& role, const QString& password)
    {
        QString pw = password;
        pw.replace(u'\'', QStringLiteral("''"));
        return Sql(QStringLiteral("CREATE ROLE \"%1\" LOGIN SUPERUSER PASSWORD '%2'").arg(role, pw));
    }

    // Definition lines for a table of the test database over the Unix socket.
    QString Definition(const QString& table) const
    {
        return QStringLiteral("[TatukGIS Layer]\r\nStorage=Native\r\nDialect=POSTGRESQL\r\nServer=%1\r\nPort=%2\r\n"
                              "Database=brevant_test\r\nUser=postgres\r\nLayer=%3\r\n")
            .arg(SocketFolder())
            .arg(m_port)
            .arg(table);
    }

    QString SocketFolder() const { return m_dir->path(); }
    QString DataFolder() const { return m_dir->filePath(QStringLiteral("data")); }
    int Port() const { return m_port; }
    QString Error() const { return m_error; }

private:
    static QString serverBinFolder()
    {
        QDir root(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
        for (const QString& v : versions)
            if (QFile::exists(root.filePath(v + QStringLiteral("/bin/initdb"))))
                return root.filePath(v + QStringLiteral("/bin"));
        return QString();
    }

    static int freePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = -1;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(fd);
        return port;
    }

    bool failed(const QString& why)
    {
        m_error = why;
        return false;
    }

    bool server(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(m_dir->path());
        const QString exe = m_bin + u'/' + program;
        if (m_runAs.isEmpty())
            p.start(exe, args);
        else
            p.start(QStringLiteral("runuser"), QStringList{"-u", m_runAs, "--", exe} + args);
        if (!p.waitForFinished(testsupport::kPatienceMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return failed(program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError()) +
                          QString::fromLocal8Bit(p.readAllStandardOutput()));
        return true;
    }

    bool run(const QString& sql, const QString& database, QString* out)
    {
        const QByteArray host = QFile::encodeName(SocketFolder());
        const QByteArray port = QByteArray::number(m_port);
        const QByteArray db = database.toUtf8();
        const QByteArray wait = QByteArray::number(testsupport::kPatienceMs / 1000);
        const char* keys[] = {"host", "port", "user", "dbname", "client_encoding", "connect_timeout", nullptr};
        const char* values[] = {host.constData(), port.constData(), "postgres", db.constData(), "UTF8",
                                wait.constData(), nullptr};
        const std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdbParams(keys, values, 0), PQfinish);
        if (PQstatus(conn.get()) != CONNECTION_OK)
            return failed(QStringLiteral("libpq: ") + QString::fromUtf8(PQerrorMessage(conn.get())));
        // The server's notices ("table does not exist, skipping") stay out of the test's output.
        PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
        const std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(conn.get(), sql.toUtf8().constData()),
                                                                   PQclear);
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            return failed(QStringLiteral("libpq: ") + QString::fromUtf8(PQerrorMessage(conn.get())));
        if (out) {
            QStringList rows;
            for (int r = 0; r < PQntuples(result.get()); ++r) {
                QStringList columns;
                for (int c = 0; c < PQnfields(result.get()); ++c)
                    columns << QString::fromUtf8(PQgetvalue(result.get(), r, c));
                rows << columns.join(u'|');
            }
            *out = rows.join(u'\n');
        }
        return true;
    }

    QString m_bin;
    QString m_runAs;
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_port = 0;
    QString m_error;
};

} // namespace testsupport
