// A PostgreSQL connection string as messages show it: with any password
// replaced by ***, so that an error or a log never gives it away.
#pragma once

#include <string>

namespace qavrel::campaign {

// Masks the password of a URI (postgresql://user:secret@host/db and its
// ?password=... parameter) and of a key=value string (password=secret,
// password = 'se cret'). Anything else is returned as it was.
std::string masked_connection(const std::string& url);

// The message with any password of url in it masked: libpq may quote a
// part of a string it could not read.
std::string without_passwords(std::string message, const std::string& url);

// Writes the program's arguments that give url (as "URL" or "--store=URL")
// over with its password masked, so that the list of processes does not
// show it for as long as a run or a watch lasts. Each keeps its length:
// the masked text is cut to it and the rest filled with NULs.
void hide_password_in_arguments(int argc, char** argv, const std::string& url);

}  // namespace qavrel::campaign
