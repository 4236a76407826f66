// Connection strings in messages: a password is never shown.
#include "campaign/store/connection_text.h"

#include <gtest/gtest.h>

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

}  // namespace
