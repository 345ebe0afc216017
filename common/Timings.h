#pragma once

// The shipped timings that the server and the client must agree on, side by side: each pair
// fails in real use only, with nothing changing for longer than a test likes to wait, so they
// are set here once and the classes that use them take them from here.
namespace Timings {

// A changes poll whose version is current waits at the server this long for a change, and
// changes are gathered this long before the waiting polls are answered.
inline constexpr int WatchMs = 25000;
inline constexpr int GatherMs = 200;

// How long the client waits for the first byte of an ordinary answer before it counts the
// server as gone.
inline constexpr int ReplyWaitMs = 20000;
// A standing changes poll is answered at the latest once the server's wait and its gathering
// are over; from then on it is waited for as any answer. A shorter wait closed the connection
// of every client in a quiet office twice a minute.
inline constexpr int WatchReplyWaitMs = WatchMs + GatherMs + ReplyWaitMs;

// The client renews its presence with a poll this often where the server knows no changes;
// where it does, a standing poll renews it whenever it arrives, at most WatchReplyWaitMs apart.
inline constexpr int PollIntervalMs = 30000;
// The server's presence countdown: every ExpiryIntervalMs an online user loses a tick, a poll
// gives it all back, and a user with none left is taken off the list. A user is thus dropped
// between (FreshTicks - 1) and FreshTicks intervals after its last poll.
inline constexpr int ExpiryIntervalMs = 60000;
inline constexpr int FreshTicks = 5;
// So a living client is never dropped: it renews more than once within the shortest countdown.
inline constexpr int ShortestCountdownMs = (FreshTicks - 1) * ExpiryIntervalMs;

// A connection accepted by the server or by a hub is ended when it has not said one whole
// message this long; the TLS handshake comes first within the same time. A member of a call
// said its invitation long before, so a call without voice may stay silent for ever.
inline constexpr int HandshakeLimitMs = 10000;
inline constexpr int IdleLimitMs = 30000;

// The slowest link the programs are made for: a shared Wi-Fi of a megabit a second whose
// round trip reaches a third of a second. A TLS handshake between two hubs with their
// certificates crosses it in HandshakeTrips round trips carrying at most HandshakeBytes.
inline constexpr int SlowestLinkBitsPerSecond = 1'000'000;
inline constexpr int SlowestLinkRoundTripMs = 330;
inline constexpr int HandshakeTrips = 3;
inline constexpr int HandshakeBytes = 8 * 1024;
inline constexpr int SlowestHandshakeMs =
    HandshakeTrips * SlowestLinkRoundTripMs + HandshakeBytes * 8 * 1000 / SlowestLinkBitsPerSecond;
// A hub that takes a TLS hello in silence is an older client's and is called in the clear
// after this long: a handshake on the slowest link must end well before.
inline constexpr int ChatHandshakeMs = 3000;

// Voice waits at most this long in front of the listener's ear: the playback policy's queue,
// with whatever the sound device holds of it, never reaches more. The device is handed no more
// than this either, even where it would take more before it starts playing.
inline constexpr int VoiceMostWaitingMs = 300;

}  // namespace Timings
