// Connection strings in messages: a password is never shown.
#include "campaign/store/connection_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qavrel::campaign;

TEST(CampaignConnectionText, UriPasswordsAreMasked) {
  EXPECT_EQ(masked_connection("postgresql://user:secret@host/db"), "postgresql://user:***@host/db");
  EXPECT_EQ(masked_connection("postgres://user:secret@host:5432/db"),
            "postgres://user:***@host:5432/db");
  EXPECT_EQ(masked_connection("postgresql://user:secret@host"), "postgresql://user:***@host");
  EXPECT_EQ(masked_connection("postgresql://user:s%40cr%2Fet@host/db?sslmode=require"),
            "postgresql://user:***@host/db?sslmode=require");
  // Raw characters that would end the host part elsewhere.
  EXPECT_EQ(masked_connection("postgresql://user:se?cr@et@host/db"),
            "postgresql://user:***@host/db");
  EXPECT_EQ(masked_connection("postgresql://user:@host/db"), "postgresql://user:***@host/db");
}

TEST(CampaignConnectionText, UriQueryPasswordsAreMasked) {
  EXPECT_EQ(masked_connection("postgresql://host/db?password=secret"),
            "postgresql://host/db?password=***");
  EXPECT_EQ(masked_connection("postgresql://host/db?user=me&password=secret&sslmode=require"),
            "postgresql://host/db?user=me&password=***&sslmode=require");
  EXPECT_EQ(masked_connection("postgresql://u:one@host?password=two"),
            "postgresql://u:***@host?password=***");
  EXPECT_EQ(masked_connection("postgresql:///db?host=%2Frun%2Fpg&PASSWORD=x"),
            "postgresql:///db?host=%2Frun%2Fpg&PASSWORD=***");
}

TEST(CampaignConnectionText, UrisWithoutPasswordsAreUnchanged) {
  for (const std::string url :
       {"postgresql://", "postgresql://host", "postgresql://user@host:5432/db",
        "postgresql://host/db?user=me@example", "postgresql://[::1]:5432/db",
        "postgresql:///db?host=%2Ftmp", "postgresql://host/data@base"}) {
    EXPECT_EQ(masked_connection(url), url);
  }
}

TEST(CampaignConnectionText, KeyValuePasswordsAreMasked) {
  EXPECT_EQ(masked_connection("host=db password=secret user=me"), "host=db password=*** user=me");
  EXPECT_EQ(masked_connection("password=secret"), "password=***");
  EXPECT_EQ(masked_connection("host=db password = secret dbname=x"),
            "host=db password = *** dbname=x");
  EXPECT_EQ(masked_connection("password='se cret' user=me"), "password=*** user=me");
  EXPECT_EQ(masked_connection("password='it\\'s here' user=me"), "password=*** user=me");
  EXPECT_EQ(masked_connection("password=sec\\ ret user=me"), "password=*** user=me");
  EXPECT_EQ(masked_connection("\tpassword=\tsecret\n"), "\tpassword=\t***\n");
  EXPECT_EQ(masked_connection("password="), "password=***");
  // dbname may itself be a URI, with a password of its own.
  EXPECT_EQ(masked_connection("dbname=postgresql://u:secret@h/db connect_timeout=3"),
            "dbname=postgresql://u:***@h/db connect_timeout=3");
}

TEST(CampaignConnectionText, KeyValueStringsWithoutPasswordsAreUnchanged) {
  for (const std::string url :
       {"", "mydb", "host=/tmp/pg dbname=x user=y", "application_name='my password' passfile=/p",
        "sslpassword_like=1 host = h"}) {
    EXPECT_EQ(masked_connection(url), url);
  }
}

TEST(CampaignConnectionText, MessagesLoseThePasswordsOfTheString) {
  EXPECT_EQ(
      without_passwords("invalid percent-encoded token: \"s%zzet\"", "postgresql://u:s%zzet@h/db"),
      "invalid percent-encoded token: \"***\"");
  EXPECT_EQ(without_passwords("bad 'se cret' and se cret", "password='se cret'"),
            "bad *** and ***");
  EXPECT_EQ(without_passwords("no password here", "host=h"), "no password here");
}

// The process list shows the arguments as the program leaves them: those
// that give the store's string lose its password, whatever its length,
// and the others stay as they were.
TEST(CampaignConnectionText, ArgumentsLoseThePasswordOfTheStore) {
  const auto hidden = [](std::vector<std::string> arguments, const std::string& url) {
    std::vector<char*> argv;
    argv.reserve(arguments.size());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    hide_password_in_arguments(static_cast<int>(argv.size()), argv.data(), url);
    return arguments;
  };
  const std::string uri = "postgresql://u:hunter2@h/db";
  const std::vector<std::string> after =
      hidden({"qavrel-campaign", "--store", uri, "-o", "hunter2", "--store=" + uri}, uri);
  EXPECT_EQ(std::string(after[2].c_str()), "postgresql://u:***@h/db");
  EXPECT_EQ(after[2].size(), uri.size());
  EXPECT_EQ(after[4], "hunter2");
  EXPECT_EQ(std::string(after[5].c_str()), "--store=postgresql://u:***@h/db");
  // A password shorter than its mask: the argument is cut, never longer.
  const std::string short_one = "password=ab host=h";
  const std::string cut = hidden({"qavrel-campaign", "--store=" + short_one}, short_one)[1];
  EXPECT_EQ(cut.size(), short_one.size() + 8);
  EXPECT_EQ(cut.find("ab"), std::string::npos);
  EXPECT_EQ(std::string(cut.c_str()), "--store=password=*** host=");
  // Without a password nothing changes.
  EXPECT_EQ(hidden({"qavrel-campaign", "host=h"}, "host=h")[1], "host=h");
}

}  // namespace
