// A way for long key derivations to ask whether the run is stopping, so that
// a signal or -q's first match ends a bank's tries within milliseconds.
#ifndef ENCCHECK_CRYPTO_STOP_H
#define ENCCHECK_CRYPTO_STOP_H

namespace crypto {

// Rounds of a derivation between two asks of stop_requested(): a few
// milliseconds of hashing at most, and one ask costs a load or two.
constexpr unsigned stop_check_rounds = 4096;

// What a thread's checks ask: returns true when the run is to stop. Must be
// safe to call from any thread at any time.
using StopQuery = bool (*)();

// While alive, stop_requested() on this thread asks `query` (nullptr: never
// stops); the one before comes back when it goes. try_bank holds one for its
// tries, with the bank's query.
class StopScope {
public:
	explicit StopScope(StopQuery query);
	~StopScope();
	StopScope(const StopScope &) = delete;
	StopScope &operator=(const StopScope &) = delete;

private:
	StopQuery before_;
};

// Returns true when this thread's query says the run is to stop, and then
// notes that a derivation was cut short (cut_short()). Derivations call it
// every stop_check_rounds rounds and, on true, return at once with a key
// that means nothing: what it gives is never to be reported.
bool stop_requested();

// Returns whether stop_requested() said true on this thread since the last
// call, and clears it. The scanner asks after each check: a check cut short
// is no verdict.
bool take_cut_short();

} // namespace crypto

#endif
