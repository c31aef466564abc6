// siteindex -S for real: an sshd of the test's own on 127.0.0.1 and a free port, with two
// accounts standing for two machines, each with a home laid out by siteinit over ssh. The
// parse over ssh must give the database that parsing on this machine gives, also for a second
// crawl whose unchanged pages the nodes copy from the database that siteindex copied to them.
//
// Needs root (it adds and removes the two accounts), /usr/sbin/sshd, ssh, ssh-keygen, rsync
// and GNU parallel; it is skipped otherwise. Nothing touches the caller's ~/.ssh: the client
// runs with a configuration file of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "siteindex_util.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run_program;
using testsupport::run_result;
using testsupport::scratch_dir;
using namespace siteindex_test;

namespace {

bool have(const std::string &program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A port of 127.0.0.1 that was free a moment ago.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

run_result run(const std::vector<std::string> &argv) { return run_program(argv); }

// Accounts added for the test, removed when it ends however it ends.
class test_accounts {
 public:
  ~test_accounts() {
    for (const std::string &name : names_) run({"userdel", "-f", name});
  }
  // Adds `name` with its home at `home` (made, owned by it, mode 0755), a password field that
  // allows key logins only, and the key in ~/.ssh/authorized_keys.
  void add(const std::string &name, const std::string &home, const std::string &public_key) {
    const auto r = run({"useradd", "-M", "-d", home, "-s", "/bin/sh", "-p", "*", name});
    if (r.status != 0) throw std::runtime_error("useradd " + name + ": " + r.output);
    names_.push_back(name);
    fs::create_directories(home + "/.ssh");
    testsupport::write_file(home + "/.ssh/authorized_keys", public_key);
    ::chmod(home.c_str(), 0755);
    ::chmod((home + "/.ssh").c_str(), 0700);
    ::chmod((home + "/.ssh/authorized_keys").c_str(), 0600);
    const auto c = run({"chown", "-R", name + ":", home});
    if (c.status != 0) throw std::runtime_error("chown " + home + ": " + c.output);
  }

 private:
  std::vector<std::string> names_;
};

// One more response record for site00: its first page unchanged (status 304), its second
// page new.
std::string second_crawl() {
  auto record = [](const std::string &uri, const std::string &http) {
    return "WARC/1.1\r\nWARC-Type: response\r\nWARC-Target-URI: " + uri +
           "\r\nWARC-Date: 2026-12-08T10:00:00Z\r\nWARC-Record-ID: <urn:uuid:00000000-0000-0000-0000-000000000001>\r\n"
           "WARC-IP-Address: 192.0.2.1\r\nContent-Type: application/http;msgtype=response\r\nContent-Length: " +
           std::to_string(http.size()) + "\r\n\r\n" + http + "\r\n\r\n";
  };
  return record("http://site00.example/p0.html", "HTTP/1.1 304 Not Modified\r\n\r\n") +
         record("http://site00.example/p1.html",
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><title>Winter moorings</title><body>"
                "Winter moorings open at the breakwater from November.</body></html>\n");
}

TEST(SiteIndexSsh, ParsingOnTwoMachinesGivesTheDatabaseOfParsingHere) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: the test adds two accounts to stand for two machines";
  if (::access("/usr/sbin/sshd", X_OK) != 0) GTEST_SKIP() << "no /usr/sbin/sshd (Debian package openssh-server)";
  for (const char *p : {"ssh", "ssh-keygen", "rsync", "parallel", "useradd", "userdel"}) {
    if (!have(p)) GTEST_SKIP() << "no " << p;
  }
  scratch_dir scratch;
  ::chmod(scratch.path().c_str(), 0755);  // the accounts' homes lie below it
  const std::string s = scratch.path();
  const std::string tag = std::to_string(::getpid());
  const std::vector<std::string> users = {"psnode1-" + tag, "psnode2-" + tag};

  for (const char *key : {"host_key", "client_key"}) {
    const auto k = run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "siteindex-test", "-f", s + "/" + key});
    ASSERT_EQ(0, k.status) << k.output;
  }
  test_accounts accounts;
  for (size_t i = 0; i < users.size(); ++i) {
    accounts.add(users[i], s + "/node" + std::to_string(i + 1), read_file(s + "/client_key.pub"));
  }

  const int port = free_port();
  ASSERT_GT(port, 0);
  scratch.write("sshd_config", "Port " + std::to_string(port) +
                                   "\nListenAddress 127.0.0.1\nHostKey " + s + "/host_key\nPidFile " + s +
                                   "/sshd.pid\nAuthorizedKeysFile .ssh/authorized_keys\nPasswordAuthentication no\n"
                                   "KbdInteractiveAuthentication no\nUsePAM no\nPermitRootLogin no\nStrictModes yes\n"
                                   "AllowUsers " + users[0] + " " + users[1] + "\n");
  // sshd wants its privilege separation directory.
  const bool made_run_dir = !fs::exists("/run/sshd");
  if (made_run_dir) fs::create_directories("/run/sshd");
  std::string config;
  for (size_t i = 0; i < users.size(); ++i) {
    config += "Host node" + std::to_string(i + 1) + "\n  HostName 127.0.0.1\n  Port " + std::to_string(port) +
              "\n  User " + users[i] + "\n";
  }
  config += "Host *\n  IdentityFile " + s + "/client_key\n  IdentitiesOnly yes\n  IdentityAgent none\n"
            "  UserKnownHostsFile " + s + "/known_hosts\n  GlobalKnownHostsFile /dev/null\n"
            "  StrictHostKeyChecking yes\n  BatchMode yes\n  ControlMaster no\n  LogLevel ERROR\n";
  scratch.write("ssh_config", config);
  scratch.write("known_hosts", "[127.0.0.1]:" + std::to_string(port) + " " + read_file(s + "/host_key.pub"));
  const std::string ssh = "ssh -F " + s + "/ssh_config";

  {
    testsupport::background_process sshd({"/usr/sbin/sshd", "-D", "-e", "-f", s + "/sshd_config"});
    // Up when both accounts can log in.
    bool up = false;
    for (int tries = 0; tries < 100 && !up; ++tries) {
      up = run({"sh", "-c", ssh + " node1 true && " + ssh + " node2 true"}).status == 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(up) << run({"sh", "-c", ssh + " -v node1 true"}).output;

    // Each machine's home is its account's home directory, laid out with siteinit over ssh.
    for (const char *node : {"node1", "node2"}) {
      const auto r = run({"sh", "-c", ssh + " " + node + " '" + testsupport::built_program("siteinit") + " \"$HOME\"'"});
      ASSERT_EQ(0, r.status) << r.output;
      EXPECT_NE(std::string::npos, r.output.find("made file ")) << r.output;
    }

    const std::vector<std::string> archives = write_archives(scratch);
    const std::string second = scratch.write("c.warc", second_crawl());
    const std::string here = lay_out(scratch, "here");
    const std::string there = lay_out(scratch, "there");
    const env_list env = {{"PARALLEL_SSH", ssh}};

    const auto h1 = run_siteindex(here, {"-j", "2", archives[0], archives[1]});
    ASSERT_EQ(0, h1.status) << h1.output;
    const auto t1 = run_siteindex(there, {"-S", "node1,node2", "-j", "1", archives[0], archives[1]}, "", false, env);
    ASSERT_EQ(0, t1.status) << t1.output << read_file(there + "/db/siteindex/transfer.log");
    // Both machines parsed (column 2 of the job log is the login).
    const std::string joblog = read_file(there + "/db/siteindex/parse.joblog");
    EXPECT_NE(std::string::npos, joblog.find("\tnode1\t")) << joblog;
    EXPECT_NE(std::string::npos, joblog.find("\tnode2\t")) << joblog;
    EXPECT_EQ(database(here), database(there));

    // The second crawl: the nodes copy site00's unchanged page from the database copied to
    // them before the parse.
    const auto h2 = run_siteindex(here, {second});
    ASSERT_EQ(0, h2.status) << h2.output;
    const auto t2 = run_siteindex(there, {"-S", "node1,node2", second}, "", false, env);
    ASSERT_EQ(0, t2.status) << t2.output << read_file(there + "/db/siteindex/transfer.log");
    EXPECT_TRUE(testsupport::file_exists(s + "/node1/db/vidodeza_db/192.0.2.1:80"));
    const std::string want = database(here);
    EXPECT_NE(std::string::npos, want.find("Winter moorings")) << want;
    EXPECT_EQ(want, database(there));
    // The jobs' directories on the machines were removed.
    for (const char *node : {"node1", "node2"}) {
      const auto left = run({"sh", "-c", ssh + " " + node + " 'find . -name \"*.raw\" -o -name \"*.update\"'"});
      EXPECT_EQ("", left.output) << node;
    }
  }
  if (made_run_dir) fs::remove("/run/sshd");
}

}  // namespace
