// Generations of the database: what a commit makes visible and when, what an abandoned commit
// leaves, which damage a load refuses, and that a reader's pin keeps its generation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db_commit.h"
#include "generation_pin.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::scratch_dir;

// A database directory `db` of the scratch directory, committed once with these files.
struct database {
  scratch_dir tmp;
  std::string link = tmp.file("vidodeza_db");

  void commit_files(const std::vector<std::pair<std::string, std::string>> &files) {
    db_commit c;
    const outcome b = c.begin(link);
    ASSERT_TRUE(b.ok()) << b.message();
    for (const auto &[name, bytes] : files) {
      ASSERT_TRUE(c.make_private(name).ok());
      fs::remove(c.dir() + "/" + name);
      tmp.write(c.dir().substr(tmp.path().size() + 1) + "/" + name, bytes);
    }
    const outcome o = c.commit();
    ASSERT_TRUE(o.ok()) << o.message();
  }
  std::string current() const {
    std::string dir;
    EXPECT_TRUE(current_generation(link, &dir).ok());
    return dir;
  }
};

TEST(ContentHash, PiecesOfAnySizeGiveTheHashOfTheWhole) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i * 7 % 26);
  content_hash whole;
  whole.add(text.data(), text.size());
  for (std::size_t piece : {1u, 3u, 7u, 8u, 9u, 64u, 999u}) {
    SCOPED_TRACE(piece);
    content_hash h;
    for (std::size_t at = 0; at < text.size(); at += piece) h.add(text.data() + at, std::min(piece, text.size() - at));
    EXPECT_EQ(h.value(), whole.value());
  }
  // A changed byte, a byte more and a byte less change the hash.
  for (const std::string &other : {text.substr(0, 500) + "!" + text.substr(501), text + "a", text.substr(1)}) {
    content_hash h;
    h.add(other.data(), other.size());
    EXPECT_NE(h.value(), whole.value());
  }
}

TEST(DbCommit, NewGenerationIsSeenOnlyAfterTheCommit) {
  database db;
  fs::create_directories(db.link + "/start_db");  // a plain directory, as an installation has it
  db.tmp.write("vidodeza_db/Stridx.Strings", "\nalpha\n");
  db.tmp.write("vidodeza_db/192.0.2.1:80", "old");
  db.tmp.write("vidodeza_db/192.0.2.1:80.siteload-7-1", "left by a killed run");
  {
    db_commit c;
    ASSERT_TRUE(c.begin(db.link).ok());
    ASSERT_TRUE(c.make_private("Stridx.Strings").ok());
    // The private copy is changed; asking again keeps the change (a batch shares the copy).
    db.tmp.write(c.dir().substr(db.tmp.path().size() + 1) + "/Stridx.Strings", "\nalpha\ngamma\n");
    ASSERT_TRUE(c.make_private("Stridx.Strings").ok());
    EXPECT_EQ(read_file(c.dir() + "/Stridx.Strings"), "\nalpha\ngamma\n");
    EXPECT_EQ(read_file(db.link + "/Stridx.Strings"), "\nalpha\n");
    db.tmp.write(c.dir().substr(db.tmp.path().size() + 1) + "/new-file", "x");
    // Not committed: the plain directory stays and the unfinished generation goes.
    EXPECT_EQ(db.current(), db.link);
  }
  EXPECT_TRUE(fs::is_empty(db.link + ".gen"));

  db.commit_files({{"Stridx.Strings", "\nalpha\nbeta\n"}});
  EXPECT_TRUE(fs::is_symlink(db.link));
  EXPECT_EQ(read_file(db.link + "/Stridx.Strings"), "\nalpha\nbeta\n");
  EXPECT_EQ(read_file(db.link + "/192.0.2.1:80"), "old");
  EXPECT_FALSE(fs::exists(db.link + "/192.0.2.1:80.siteload-7-1"));
  EXPECT_TRUE(check_generation_sums(db.current()).empty());
  // The plain directory of before is gone; only the current generation remains.
  std::vector<std::string> left;
  for (const auto &e : fs::directory_iterator(db.link + ".gen")) left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{db.current()});
}

TEST(DbCommit, ReaderKeepsItsGenerationUntilItLetsGo) {
  database db;
  db.commit_files({{"Stridx.Strings", "\none\n"}});
  release_generation_pins();
  const std::string pinned = pin_generation(db.link);
  EXPECT_EQ(pinned, db.current());
  db.commit_files({{"Stridx.Strings", "\none\ntwo\n"}});
  db.commit_files({{"Stridx.Strings", "\none\ntwo\nthree\n"}});
  // The reader still reads its generation, whole; a new pin would see the last one.
  EXPECT_EQ(pin_generation(db.link), pinned);
  EXPECT_EQ(read_file(pinned + "/Stridx.Strings"), "\none\n");
  release_generation_pins();
  EXPECT_EQ(read_file(pin_generation(db.link) + "/Stridx.Strings"), "\none\ntwo\nthree\n");
  sweep_generations(db.link);
  EXPECT_FALSE(fs::exists(pinned));
  release_generation_pins();
}

TEST(DbCommit, OldGenerationGoesWithItsLargeFiles) {
  database db;
  const std::string big(3 << 20, 'a');
  db.commit_files({{"big-1", big}, {"big-2", big}, {"big-3", big}, {"small", "s"}, {"shared", big}});
  const std::string old = db.current();
  db.commit_files({{"big-1", big + "1"}, {"big-2", big + "2"}, {"big-3", big + "3"}, {"small", "t"}});
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(fs::file_size(db.link + "/big-2"), big.size() + 1);
  EXPECT_EQ(read_file(db.link + "/small"), "t");
  EXPECT_EQ(fs::file_size(db.link + "/shared"), big.size());  // linked by both generations
}

TEST(DbCommit, DamagedDatabaseIsRefused) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> committed;  // files of a first commit, if any
    std::string file;                                             // then written over in place
    std::string bytes;
    const char *message;
  };
  const std::string table(264, 'h');
  const std::vector<Case> cases = {
      {"strings file cut short", {{"Stridx.Strings", "\nalpha\nbeta\n"}}, "Stridx.Strings", "\nalpha\nbe",
       "Stridx.Strings holds 9 bytes, but the last commit left 12 bytes"},
      {"host table grown", {{"start_db/start-table", table}}, "start_db/start-table", table + "x",
       "start_db/start-table holds 265 bytes"},
      {"strings rewritten with the same bytes", {{"Stridx.Strings", "\nalpha\nbeta\n"}}, "Stridx.Strings",
       "\nalpha\nbeta\n", nullptr},
      {"strings changed, same size", {{"Stridx.Strings", "\nalpha\nbeta\n"}}, "Stridx.Strings", "\nalpha\nbetA\n",
       "Stridx.Strings is not what the last commit left"},
      {"start database changed, same size", {{"start_db/start-db.db", "dbdbdb"}}, "start_db/start-db.db", "dbdbdX",
       "start_db/start-db.db is not what the last commit left"},
      {"no sums: strings end inside a key", {}, "Stridx.Strings", "\nalpha\nbe",
       "the strings file Stridx.Strings ends inside a key"},
      {"no sums: host table of part records", {}, "start_db/start-table", table.substr(0, 100),
       "not whole 264-byte records"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    database db;
    if (!c.committed.empty()) {
      db.commit_files(c.committed);
    } else {
      fs::create_directories(db.link + "/start_db");
    }
    const std::string path = db.current() + "/" + c.file;
    fs::remove(path);  // not through the link another generation may share
    db.tmp.write(path.substr(db.tmp.path().size() + 1), c.bytes);
    db_commit commit;
    outcome o = commit.begin(db.link);
    if (o.ok()) o = commit.make_private(c.file);
    if (c.message == nullptr) {
      EXPECT_TRUE(o.ok()) << o.message();
      continue;
    }
    ASSERT_FALSE(o.ok());
    EXPECT_NE(o.message().find(c.message), std::string::npos) << o.message();
    EXPECT_NE(o.message().find("run siteload --check"), std::string::npos) << o.message();
    if (!c.committed.empty()) {
      EXPECT_FALSE(check_generation_sums(db.current()).empty());
    }
  }
}

}  // namespace
