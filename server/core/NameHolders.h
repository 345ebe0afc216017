#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Which connection speaks for a name. A client that keeps its connection proves the user's
// password on it (the certificate request), and from then on the board, the log-off and the
// certificate of that name are served on that connection alone: another connection from the
// same address (a shared machine, a house behind one address) is nobody. A name nobody proved
// so keeps the design's rule, by address, for clients that never ask.
class NameHolders {
  public:
    // `connection` proved the password of `name`; it holds the name from now on.
    void Hold(std::string_view name, std::uint64_t connection);
    // `connection` has closed: the names it held stay held, by nobody, until proved again or
    // released, so that waiting for a user's connection to drop gains nothing.
    void Gone(std::uint64_t connection);
    // The name is free again: its user logged off.
    void Release(std::string_view name);
    // A log-on with the right password: a name whose holder has gone is free again for it (true
    // then); a holder still connected keeps it.
    bool LoggedOn(std::string_view name);
    // Whether a request for `name` on `connection` may be served.
    bool Serves(std::string_view name, std::uint64_t connection) const;
    // The name `connection` holds (the last it proved); none for a connection that proved none.
    const std::string* HeldBy(std::uint64_t connection) const;

  private:
    // The holding connection; Nobody once it closed.
    static constexpr std::uint64_t Nobody = 0;
    void Unlist(std::string_view name, std::uint64_t connection);

    std::map<std::string, std::uint64_t, std::less<>> holders_;
    // The same, by connection, so that a closing connection costs what it held.
    std::multimap<std::uint64_t, std::string> held_;
};
