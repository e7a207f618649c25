#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_connection.h"
#include "archive/installation.h"
#include "archive/pg_connection.h"
#include "archive/pg_server.h"
#include "archive/sha256.h"
#include "support/cx_exception.h"
#include "support/text_codec.h"

namespace plm::test {
namespace {

using ::testing::HasSubstr;

TEST(ArchiveSetup, InitAppliesEachVersionOnceAndRefusesANewerSchema) {
    const std::string conninfo = sharedServer().createDatabase();
    Installation site(conninfo);
    const cli::ToolRun before = site.sync();
    EXPECT_EQ(before.status, 1);
    EXPECT_THAT(before.err, HasSubstr("アーカイブが作成されていません"));
    EXPECT_THAT(site.tool({"archive", "init"}).out, HasSubstr("schema version 1 applied"));
    EXPECT_THAT(site.tool({"archive", "init"}).out, HasSubstr("up to date"));
    archive::PgConnection(conninfo).run("INSERT INTO plm_schema_version (version) VALUES (99)");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"archive", "init"}, {"sync"}, {"archive", "log"}}) {
        const cli::ToolRun run = site.tool(args);
        EXPECT_EQ(run.status, 1) << args.back();
        EXPECT_THAT(run.err, HasSubstr("アーカイブのスキーマ（バージョン 99）"));
    }
}

TEST(ArchiveSetup, AConnectionStringWithAPasswordIsRefusedBeforeConnecting) {
    for (const char* conninfo :
         {"host=server dbname=plm password=secret", "postgresql://field:secret@server/plm"}) {
        Installation site(conninfo);
        const cli::ToolRun run = site.sync();
        EXPECT_EQ(run.status, 1) << conninfo;
        EXPECT_THAT(run.err, HasSubstr("パスワードは libpq のパスワードファイル")) << conninfo;
        EXPECT_FALSE(archive::testConnection(conninfo).ok);
    }
    EXPECT_NO_THROW(archive::checkConnectionText("host=server dbname=plm user=field"));
    EXPECT_NO_THROW(archive::checkConnectionText("plmarchive"));  // a service name
}

TEST(ArchiveSetup, TheConnectionTestShowsTheServersAnswer) {
    const std::string conninfo = sharedServer().createDatabase();
    const archive::ConnectionAnswer answer = archive::testConnection(conninfo);
    EXPECT_TRUE(answer.ok);
    EXPECT_THAT(answer.text, HasSubstr("PostgreSQL"));
    const archive::ConnectionAnswer none =
        archive::testConnection("host=" + sharedServer().folder() + " dbname=nothing user=plm");
    EXPECT_FALSE(none.ok);
    EXPECT_THAT(support::toUtf8(none.text), HasSubstr("アーカイブに接続できません"));
    const archive::ConnectionFields fields{"db.example", "5433", "plm", "field o'hara",
                                           "verify-full"};
    const archive::ConnectionFields back =
        archive::connectionFields(archive::connectionString(fields));
    EXPECT_EQ(back.host, fields.host);
    EXPECT_EQ(back.user, fields.user);
    EXPECT_EQ(back.sslmode, fields.sslmode);
}

// A field installation syncs through the role init made, which cannot
// delete or drop anything.
TEST(ArchiveSetup, TheFieldRoleSyncsAndCannotDeleteOrDrop) {
    const std::string conninfo = sharedServer().createDatabase();
    Installation office(conninfo);
    ASSERT_EQ(office.tool({"archive", "init"}).status, 0);
    archive::PgConnection admin(conninfo);
    admin.run(
        "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'field1') THEN "
        "CREATE ROLE field1 LOGIN IN ROLE plm_field; END IF; END $$");
    const std::string field = conninfo.substr(0, conninfo.find(" user=")) + " user=field1" +
                              conninfo.substr(conninfo.find(" dbname="));
    Installation site(field);
    site.edit([](model::CustomerTree& tree) {
        findOrAddMeasurementName(tree, "C", "K", "N").records.add(uniqueRecord(3));
    });
    const cli::ToolRun run = site.sync();
    EXPECT_EQ(run.status, 0) << run.err;
    archive::PgConnection conn(field);
    for (const char* sql : {"DELETE FROM plm_version", "TRUNCATE plm_measurement",
                            "DROP TABLE plm_sync_log", "UPDATE plm_version SET deleted = true",
                            "INSERT INTO plm_schema_version (version) VALUES (2)"}) {
        EXPECT_THROW(conn.run(sql), archive::PgError) << sql;
    }
    EXPECT_EQ(conn.exec("SELECT count(*) FROM plm_version").number(0, 0), 1);
}

}  // namespace
}  // namespace plm::test

namespace plm::test {
namespace {

// A first sync gives the installation its id, kept in PLMView.INI; a
// program folder that never syncs gets no [Archive] section at all.
TEST(ArchiveSetup, TheFirstSyncMakesTheInstallationIdAndADryRunChangesNothing) {
    const std::string conninfo = sharedServer().createDatabase();
    Installation site(conninfo);
    ASSERT_EQ(site.tool({"list"}).status, 0);
    EXPECT_THAT(readFile(site.home() + "/PLMView.INI"), ::testing::Not(HasSubstr("[Archive]")));
    ASSERT_EQ(site.tool({"archive", "init"}).status, 0);
    site.edit([](model::CustomerTree& tree) {
        findOrAddMeasurementName(tree, "C", "K", "N").records.add(uniqueRecord(1));
    });
    const cli::ToolRun dry = site.tool({"sync", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_THAT(dry.out, HasSubstr("would push new C / K / N"));
    EXPECT_FALSE(std::filesystem::exists(site.home() + "/ARCHIVE.SYN"));
    EXPECT_EQ(
        archive::PgConnection(conninfo).exec("SELECT count(*) FROM plm_measurement").number(0, 0),
        0);
    EXPECT_THAT(readFile(site.home() + "/PLMView.INI"),
                ::testing::Not(HasSubstr("InstallationId=")));
    ASSERT_EQ(site.sync().status, 0);
    const std::string ini = readFile(site.home() + "/PLMView.INI");
    const size_t at = ini.find("InstallationId=");
    ASSERT_NE(at, std::string::npos);
    const std::string id = ini.substr(at + 15, 36);
    EXPECT_EQ(archive::PgConnection(conninfo)
                  .exec("SELECT count(*) FROM plm_measurement WHERE created_by = $1",
                        {archive::PgValue::text(id)})
                  .number(0, 0),
              1);
}

}  // namespace
}  // namespace plm::test

namespace plm::test {
namespace {

// The key of a measurement is the SHA-256 of its tester data, as the
// server's own sha256() gives it, at every length the padding treats apart.
TEST(ArchiveSetup, TheTesterKeyIsTheServersSha256) {
    archive::PgConnection conn(sharedServer().conninfo("postgres"));
    for (size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1001}) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<char>(i * 7 + 3);
        const archive::PgResult r =
            conn.exec("SELECT sha256($1)", {archive::PgValue::binary(bytes)}, true);
        EXPECT_EQ(r.text(0, 0), archive::sha256(bytes)) << length;
    }
}

}  // namespace
}  // namespace plm::test

namespace plm::test {
namespace {

// An installation moved to another archive brings all its measurements
// there: what it synced with the first one counts for nothing in the second.
TEST(ArchiveSetup, AnotherArchiveStartsFromNothing) {
    const std::string first = sharedServer().createDatabase();
    const std::string second = sharedServer().createDatabase();
    Installation site(first);
    ASSERT_EQ(site.tool({"archive", "init"}).status, 0);
    ASSERT_EQ(cli::plmtool(site.dir(), {"--archive", second, "archive", "init"}).status, 0);
    site.edit([](model::CustomerTree& tree) {
        findOrAddMeasurementName(tree, "C", "K", "N").records.add(uniqueRecord(1));
        findOrAddMeasurementName(tree, "C", "K", "N").records.add(uniqueRecord(2));
    });
    ASSERT_EQ(site.sync().status, 0);
    const cli::ToolRun moved = cli::plmtool(site.dir(), {"--archive", second, "sync"});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(
        archive::PgConnection(second).exec("SELECT count(*) FROM plm_measurement").number(0, 0), 2);
    EXPECT_EQ(site.sync().status, 0);
}

}  // namespace
}  // namespace plm::test
