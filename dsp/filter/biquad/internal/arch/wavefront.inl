// The wavefront over a cascade of second-order sections, written once for
// every vector width. A kernel's source defines FENWAVE_ARCH (its namespace)
// and FENWAVE_WIDTH (doubles per vector), switches on its instruction set
// with a target pragma, and includes this file; a user that fuses its own
// per-sample work into the wavefront (the Thrumbo engine) includes it the
// same way, so each instruction set's code lives in a namespace of its own.
//
// At step t section i works on sample t - (P - 1 - i): the sections of one
// step are independent and run side by side in vector lanes instead of
// waiting on each other along the cascade, and what lane i + 1 puts out in
// one step is lane i's input in the next (two steps later in RunSkewed).
// Every section still sees its samples in order with the arithmetic of the
// per-sample step (no fused multiply-add), so the bits are those of the
// per-sample path.
//
// Standard headers must be included before the target pragma.
#ifndef FENWAVE_ARCH
#error "define FENWAVE_ARCH and FENWAVE_WIDTH before including wavefront.inl"
#endif

// A run's step is written once and inlined where it is taken (filling, the
// steady run, switching, draining). Sanitizer builds call it instead:
// inlined four times per group count and instrumented, it took most of the
// test command's time to compile.
#ifndef FENWAVE_STEP
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FENWAVE_STEP __attribute__((noinline))
#else
#define FENWAVE_STEP __attribute__((always_inline))
#endif
#endif

namespace fenwave::biquad::FENWAVE_ARCH {

inline constexpr int W = FENWAVE_WIDTH;
inline constexpr int MaxGroups = kMaxCascadeSections / W;

using V = double __attribute__((vector_size(8 * W)));
using M = long long __attribute__((vector_size(8 * W)));
// Loads and stores of whole groups; the lanes are 64-byte aligned.
using VRef = double __attribute__((vector_size(8 * W), may_alias));

[[gnu::always_inline]] inline V Load(const double* p) { return *reinterpret_cast<const VRef*>(p); }
[[gnu::always_inline]] inline void Store(double* p, V v) { *reinterpret_cast<VRef*>(p) = v; }

// Lanes 1 .. W - 1 of lo followed by lane 0 of hi: each section's output
// moves one lane down, to the section after it.
[[gnu::always_inline]] inline V Down(V lo, V hi) {
#if FENWAVE_WIDTH == 2
  return __builtin_shufflevector(lo, hi, 1, 2);
#elif FENWAVE_WIDTH == 4
  return __builtin_shufflevector(lo, hi, 1, 2, 3, 4);
#elif FENWAVE_WIDTH == 8
  return __builtin_shufflevector(lo, hi, 1, 2, 3, 4, 5, 6, 7, 8);
#else
#error "unsupported FENWAVE_WIDTH"
#endif
}

[[gnu::always_inline]] inline V Splat(double u) {
  V v;
  for (int i = 0; i < W; ++i) v[i] = u;
  return v;
}

// Clears the padding lanes of the last group in use: zero coefficients and
// state keep them at 0, and their outputs only ever reach other padding lanes.
inline void Pad(Cascade& c) {
  const std::ptrdiff_t end = (c.sections + W - 1) / W * W;
  for (std::ptrdiff_t i = c.sections; i < end; ++i) {
    c.b0[i] = c.b1[i] = c.b2[i] = c.a1[i] = c.a2[i] = 0;
    c.d0[i] = c.d1[i] = 0;
  }
}

// The switches of one run as its steps meet them. Section i works on sample
// t - K (P - 1 - i) at step t, so a switch at sample m reaches the sections
// one after another from step m to step m + K (P - 1): each takes the new
// coefficients at its own step, leaving them in the run's registers. A
// switch may begin before the one before it has reached every section.
template <int G, int K>
struct SwitchCursor {
  const Switch* next;   // the oldest switch not yet through the sections
  const Switch* end;
  std::ptrdiff_t at;    // the step it begins at; PTRDIFF_MAX when none is left
  std::ptrdiff_t span;  // K (P - 1): the steps one switch takes
  std::ptrdiff_t P;
  M lag[G];
  // Steady takes the switches group by group where that measured faster:
  // runs of one to four groups of 512-bit lanes (a line retuned every 32
  // frames at Order 64 from 9.6 to 7.9 ns per frame; at Order 8 about 1 %
  // faster, now that the engine's runs with switches have one function per
  // group count: in one function for all counts it had made 3.9 ns per
  // frame 4.7). On narrower lanes the copies of the step's loop it makes
  // cost more than the branches it saves (Order 8 on 256-bit lanes: 4.6 to
  // 5.5 ns per frame).
  static constexpr bool kGroupWise = W == 8 && G >= 1 && 8 * G <= 32;
  // Every switch a span clear of the next.
  bool apart;

  SwitchCursor(const Switches& sw, std::ptrdiff_t sections)
      : next(sw.list),
        end(sw.list + sw.count),
        at(sw.count > 0 ? sw.list[0].frame : PTRDIFF_MAX),
        span(K * (sections - 1)),
        P(sections),
        apart(kGroupWise) {
    for (int g = 0; g < G; ++g)
      for (int i = 0; i < W; ++i) lag[g][i] = static_cast<long long>(K * (P - 1 - (W * g + i)));
    for (std::ptrdiff_t j = 1; apart && j < sw.count; ++j) apart = sw.list[j].frame - sw.list[j - 1].frame > span;
  }
  // Whether a run's vectors outnumber the registers (32 with 512-bit lanes,
  // 16 otherwise; about eight per group), so that its coefficients live in
  // memory all the same.
  static constexpr bool kSpilled = 8 * G > (W == 8 ? 32 : 16);

  // Group g's lanes that a switch to `d` has reached `elapsed` steps after
  // it began take its design.
  [[gnu::always_inline]] void blend(std::ptrdiff_t g, const Cascade& d, std::ptrdiff_t elapsed, V* b0, V* b1, V* b2,
                                    V* a1, V* a2) const {
    const M on = lag[g] <= M{} + static_cast<long long>(elapsed);
    b0[g] = on ? Load(d.b0 + W * g) : b0[g];
    b1[g] = on ? Load(d.b1 + W * g) : b1[g];
    b2[g] = on ? Load(d.b2 + W * g) : b2[g];
    a1[g] = on ? Load(d.a1 + W * g) : a1[g];
    a2[g] = on ? Load(d.a2 + W * g) : a2[g];
  }
  // The lanes switch s has reached by step t take its design. The sections
  // take it from the last lane down, so the groups after the one it is
  // passing through hold it already and those before it not yet: only that
  // group changes. Where the coefficients are in memory anyway, only that
  // group is touched (the index is not a constant, which keeps them there);
  // in registers every group is blended, most with no change.
  [[gnu::always_inline]] void take(const Switch& s, std::ptrdiff_t t, V* b0, V* b1, V* b2, V* a1, V* a2) const {
    const std::ptrdiff_t elapsed = t - s.frame;
    if constexpr (kSpilled) {
      blend((P - 1 - elapsed / K) / W, *s.design, elapsed, b0, b1, b2, a1, a2);
    } else {
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) blend(g, *s.design, elapsed, b0, b1, b2, a1, a2);
    }
  }
  // Before step t's arithmetic. `done` hears of each switch at its last
  // step, whose output (section 0's) is the switch's own sample.
  template <class Done>
  [[gnu::always_inline]] void Apply(std::ptrdiff_t t, V* b0, V* b1, V* b2, V* a1, V* a2, Done&& done) {
    if (t < at) [[likely]]
      return;
    // Switches closer together than one takes to pass: oldest first, so
    // that each section ends on the newest design that has reached it.
    take(*next, t, b0, b1, b2, a1, a2);
    for (const Switch* s = next + 1; s != end && s->frame <= t; ++s) take(*s, t, b0, b1, b2, a1, a2);
    if (t - at >= span) {
      done();
      ++next;
      at = next != end ? next->frame : PTRDIFF_MAX;
    }
  }
  // Steps t .. n - 1 of the steady part through step(t, true) while the
  // switches are apart: between switches each step looks for the next (a
  // compare), and a switch's own steps go group by group from the last
  // group down, each step blending only the group its change is passing
  // through, in loops whose lengths repeat from switch to switch. With
  // Apply on every step the end of each switch was a second mispredicted
  // branch, and every group was blended on each of its steps. Leaves t at
  // the first step not done: n, or the start of a switch that would run
  // past it (Apply takes that one). False when a step returned false, t
  // then being that step.
  template <class Step, class Done>
  [[gnu::always_inline]] bool Steady(std::ptrdiff_t& t, std::ptrdiff_t n, V* b0, V* b1, V* b2, V* a1, V* a2,
                                     Step&& step, Done&& done) {
    if constexpr (!kGroupWise) {
      return true;
    } else {
      if (!apart) return true;
      while (t < n) {
        if (t < at) [[likely]] {
          if (!step(t, true)) return false;
          ++t;
          continue;
        }
        if (at + span >= n) return true;
        // (A switch begun during the fill is met part way: the groups it has
        // passed hold it already, and the blends are by step.)
        const Cascade& d = *next->design;
        const std::ptrdiff_t frame = at;
#pragma GCC unroll 16
        for (int g = G - 1; g >= 0; --g) {
          // Group g's last change is at step frame + K (P - 1 - W g); group
          // 0's, the switch's end, follows the loops.
          const std::ptrdiff_t last = frame + K * (P - 1 - W * g) + (g > 0 ? 1 : 0);
          for (; t < last; ++t) {
            blend(g, d, t - frame, b0, b1, b2, a1, a2);
            if (!step(t, true)) return false;
          }
        }
        blend(0, d, t - frame, b0, b1, b2, a1, a2);
        done();
        if (!step(t, true)) return false;
        ++t;
        ++next;
        at = next != end ? next->frame : PTRDIFF_MAX;
      }
      return true;
    }
  }
};

// What a run without switches, or a caller without work of its own at a
// switch, does when one is done.
struct NoHook {
  void operator()() const {}
};

// Runs samples 0 .. n - 1 through the G groups of sections in use. feed(t)
// gives sample t as it enters the cascade (after the gain); sink(m, y) takes
// sample m as it leaves section 0 and returns false to stop at once (the
// state is then left as it was at entry). Returns n, or the sample at which
// the sink stopped. The state goes back into `c` only on a full run, with
// the coefficients of the last switch when there are `switches`.
template <int G, bool kSwitch = false, class Feed, class Sink, class Hook = NoHook>
[[gnu::always_inline]] inline std::ptrdiff_t Run(Cascade& c, std::ptrdiff_t n, Feed&& feed, Sink&& sink,
                                                 const Switches& switches = {}, Hook&& hook = {}) {
  const std::ptrdiff_t P = c.sections;
  const long long inLane = static_cast<long long>((P - 1) % W);
  M enter;
  for (int i = 0; i < W; ++i) enter[i] = i == inLane ? -1 : 0;
  V b0[G], b1[G], b2[G], a1[G], a2[G], x[G], d0[G], d1[G];
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    b0[g] = Load(c.b0 + W * g);
    b1[g] = Load(c.b1 + W * g);
    b2[g] = Load(c.b2 + W * g);
    a1[g] = Load(c.a1 + W * g);
    a2[g] = Load(c.a2 + W * g);
    d0[g] = Load(c.d0 + W * g);
    d1[g] = Load(c.d1 + W * g);
    x[g] = Splat(0);
  }
  const std::ptrdiff_t steps = n + P - 1;
  SwitchCursor<G, 1> cursor(switches, P);
  // One step; with `all` false only lanes lo .. hi hold a sample of this run
  // (filling or draining), and the others keep their state.
  auto step = [&](std::ptrdiff_t t, bool all) FENWAVE_STEP -> bool {
    const double u = t < n ? feed(t) : 0.0;
    x[G - 1] = enter ? Splat(u) : x[G - 1];
    V y[G];
    if (all) {
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) {
        y[g] = b0[g] * x[g] + d0[g];
        d0[g] = b1[g] * x[g] - a1[g] * y[g] + d1[g];
        d1[g] = b2[g] * x[g] - a2[g] * y[g];
      }
    } else {
      const long long lo = static_cast<long long>(P - 1 - t), hi = static_cast<long long>(n - 1 + P - 1 - t);
      M lov, hiv;
      for (int i = 0; i < W; ++i) lov[i] = lo, hiv[i] = hi;
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) {
        // A group with no sample of this run is skipped: its state stays,
        // and its outputs would only reach lanes that are idle as well.
        if (W * g + W - 1 < lo || W * g > hi) {
          y[g] = Splat(0);
          continue;
        }
        M idx;
        for (int i = 0; i < W; ++i) idx[i] = W * g + i;
        const M on = (idx >= lov) & (idx <= hiv);
        y[g] = b0[g] * x[g] + d0[g];
        const V nd0 = b1[g] * x[g] - a1[g] * y[g] + d1[g];
        const V nd1 = b2[g] * x[g] - a2[g] * y[g];
        d0[g] = on ? nd0 : d0[g];
        d1[g] = on ? nd1 : d1[g];
      }
    }
    const std::ptrdiff_t m = t - (P - 1);
    if (m >= 0 && !sink(m, y[0][0])) return false;
#pragma GCC unroll 16
    for (int g = 0; g + 1 < G; ++g) x[g] = Down(y[g], y[g + 1]);
    x[G - 1] = Down(y[G - 1], y[G - 1]);
    return true;
  };
  // With switches each step takes those it meets first.
  auto switched = [&](std::ptrdiff_t t, bool all) __attribute__((always_inline)) {
    if constexpr (kSwitch) cursor.Apply(t, b0, b1, b2, a1, a2, hook);
    return step(t, all);
  };
  // Filling, the steady run with every lane busy, then draining. With fewer
  // samples than sections the first and last loops cover everything.
  const std::ptrdiff_t fillEnd = P - 1 < steps ? P - 1 : steps;
  std::ptrdiff_t t = 0;
  for (; t < fillEnd; ++t)
    if (!switched(t, false)) return t - (P - 1);
  if constexpr (kSwitch)
    if (!cursor.Steady(t, n, b0, b1, b2, a1, a2, step, hook)) return t - (P - 1);
  for (; t < n; ++t)
    if (!switched(t, true)) return t - (P - 1);
  for (; t < steps; ++t)
    if (!switched(t, false)) return t - (P - 1);
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    Store(c.d0 + W * g, d0[g]);
    Store(c.d1 + W * g, d1[g]);
    if constexpr (kSwitch) {
      Store(c.b0 + W * g, b0[g]);
      Store(c.b1 + W * g, b1[g]);
      Store(c.b2 + W * g, b2[g]);
      Store(c.a1 + W * g, a1[g]);
      Store(c.a2 + W * g, a2[g]);
    }
  }
  return n;
}

// Run with a skew of K = 2 instead of 1: the same arguments and results,
// bit for bit. Section i works on sample t - 2 (P - 1 - i) at step t, so
// what it puts out is the next section's input two steps later. In Run the
// lane shift, the entering sample's blend, a multiplication and an addition
// lie between one step's outputs and the next step's, a chain longer than a
// section's own recurrence where the shift is slow; here that chain has two
// steps to complete. The fill and the drain take 2 (P - 1) steps each.
template <int G, bool kSwitch = false, class Feed, class Sink, class Hook = NoHook>
[[gnu::always_inline]] inline std::ptrdiff_t RunSkewed(Cascade& c, std::ptrdiff_t n, Feed&& feed, Sink&& sink,
                                                       const Switches& switches = {}, Hook&& hook = {}) {
  constexpr int K = 2;
  const std::ptrdiff_t P = c.sections;
  const std::ptrdiff_t D = K * (P - 1);  // steps from entering to leaving
  const long long inLane = static_cast<long long>((P - 1) % W);
  M enter;
  for (int i = 0; i < W; ++i) enter[i] = i == inLane ? -1 : 0;
  // x[g]: this step's inputs; ahead[g]: the next step's.
  V b0[G], b1[G], b2[G], a1[G], a2[G], x[G], ahead[G], d0[G], d1[G];
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    b0[g] = Load(c.b0 + W * g);
    b1[g] = Load(c.b1 + W * g);
    b2[g] = Load(c.b2 + W * g);
    a1[g] = Load(c.a1 + W * g);
    a2[g] = Load(c.a2 + W * g);
    d0[g] = Load(c.d0 + W * g);
    d1[g] = Load(c.d1 + W * g);
    x[g] = Splat(0);
    ahead[g] = Splat(0);
  }
  const std::ptrdiff_t steps = n + D;
  SwitchCursor<G, K> cursor(switches, P);
  // One step; with `all` false only some lanes hold a sample of this run
  // (filling or draining), and the others keep their state.
  auto step = [&](std::ptrdiff_t t, bool all) FENWAVE_STEP -> bool {
    const double u = t < n ? feed(t) : 0.0;
    x[G - 1] = enter ? Splat(u) : x[G - 1];
    V y[G];
    if (all) {
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) {
        y[g] = b0[g] * x[g] + d0[g];
        d0[g] = b1[g] * x[g] - a1[g] * y[g] + d1[g];
        d1[g] = b2[g] * x[g] - a2[g] * y[g];
      }
    } else {
      // Lane i is busy while 2 i lies in lo .. hi.
      const long long lo = static_cast<long long>(D - t), hi = static_cast<long long>(n - 1 + D - t);
      M lov, hiv;
      for (int i = 0; i < W; ++i) lov[i] = lo, hiv[i] = hi;
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) {
        // A group with no sample of this run is skipped: its state stays,
        // and its outputs would only reach lanes that are idle as well.
        if (K * (W * g + W - 1) < lo || K * W * g > hi) {
          y[g] = Splat(0);
          continue;
        }
        M idx;
        for (int i = 0; i < W; ++i) idx[i] = K * (W * g + i);
        const M on = (idx >= lov) & (idx <= hiv);
        y[g] = b0[g] * x[g] + d0[g];
        const V nd0 = b1[g] * x[g] - a1[g] * y[g] + d1[g];
        const V nd1 = b2[g] * x[g] - a2[g] * y[g];
        d0[g] = on ? nd0 : d0[g];
        d1[g] = on ? nd1 : d1[g];
      }
    }
    const std::ptrdiff_t m = t - D;
    if (m >= 0 && !sink(m, y[0][0])) return false;
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) x[g] = ahead[g];
#pragma GCC unroll 16
    for (int g = 0; g + 1 < G; ++g) ahead[g] = Down(y[g], y[g + 1]);
    ahead[G - 1] = Down(y[G - 1], y[G - 1]);
    return true;
  };
  // With switches each step takes those it meets first, as in Run.
  auto switched = [&](std::ptrdiff_t t, bool all) __attribute__((always_inline)) {
    if constexpr (kSwitch) cursor.Apply(t, b0, b1, b2, a1, a2, hook);
    return step(t, all);
  };
  // Filling, the steady run with every lane busy, then draining. With fewer
  // samples than the fill takes, the first and last loops cover everything.
  const std::ptrdiff_t fillEnd = D < steps ? D : steps;
  std::ptrdiff_t t = 0;
  for (; t < fillEnd; ++t)
    if (!switched(t, false)) return t - D;
  if constexpr (kSwitch)
    if (!cursor.Steady(t, n, b0, b1, b2, a1, a2, step, hook)) return t - D;
  for (; t < n; ++t)
    if (!switched(t, true)) return t - D;
  for (; t < steps; ++t)
    if (!switched(t, false)) return t - D;
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    Store(c.d0 + W * g, d0[g]);
    Store(c.d1 + W * g, d1[g]);
    if constexpr (kSwitch) {
      Store(c.b0 + W * g, b0[g]);
      Store(c.b1 + W * g, b1[g]);
      Store(c.b2 + W * g, b2[g]);
      Store(c.a1 + W * g, a1[g]);
      Store(c.a2 + W * g, a2[g]);
    }
  }
  return n;
}

// Up to this many groups the library's own kernel takes the skew of 2 (per
// width, measured with the narrower kernels forced on a processor whose
// addition takes two cycles and whose shifts across 256-bit and 512-bit
// lanes take four and five). Beyond, the second step's inputs no longer fit
// the registers, or the arithmetic's throughput rather than its latency
// bounds a step; with 128-bit vectors it gained only at one or two sections
// and cost elsewhere. A caller that fuses work of its own into the loop (the
// engine) has RunFused instead.
inline constexpr int kMaxSkewedGroups = W == 2 ? 0 : W == 4 ? 2 : 3;

// Run with the skew of 2 where it pays: the fill and the drain take
// 2 (P - 1) steps each, so only over a run several times as long.
template <int G, class Feed, class Sink>
[[gnu::always_inline]] inline std::ptrdiff_t RunFast(Cascade& c, std::ptrdiff_t n, Feed&& feed, Sink&& sink) {
  if constexpr (G <= kMaxSkewedGroups) {
    if (n >= 10 * (c.sections - 1)) return RunSkewed<G>(c, n, feed, sink);
  }
  return Run<G>(c, n, feed, sink);
}

// For a caller that fuses per-sample work of its own into the loop (the
// engine): the skew of 2 for one group of 512-bit lanes, whatever the run's
// length, the plain run elsewhere. There the caller's work per frame bounds
// a step as much as the lane shift does: with 256-bit lanes the skew was as
// often slower as faster, and a choice by length inside the fused loop cost
// more than it saved.
template <int G, bool kSwitch, class Feed, class Sink, class Hook>
[[gnu::always_inline]] inline std::ptrdiff_t RunFused(Cascade& c, std::ptrdiff_t n, Feed&& feed, Sink&& sink,
                                                      const Switches& switches, Hook&& hook) {
  if constexpr (G == 1 && W == 8) return RunSkewed<G, kSwitch>(c, n, feed, sink, switches, hook);
  else return Run<G, kSwitch>(c, n, feed, sink, switches, hook);
}

enum class RunKind { plain, fast, fused };

// f.template operator()<G>() with G the groups of W lanes that `sections`
// sections take (MaxGroups for more): the one place a run's group count
// becomes a constant.
template <class F>
[[gnu::always_inline]] inline decltype(auto) WithGroups(std::ptrdiff_t sections, F&& f) {
  switch ((sections + W - 1) / W) {
#define FENWAVE_CASE(k)                                                \
  case k:                                                              \
    if constexpr (k <= MaxGroups) return f.template operator()<k>();   \
    break;
    FENWAVE_CASE(1)
    FENWAVE_CASE(2)
    FENWAVE_CASE(3)
    FENWAVE_CASE(4)
    FENWAVE_CASE(5)
    FENWAVE_CASE(6)
    FENWAVE_CASE(7)
    FENWAVE_CASE(8)
    FENWAVE_CASE(9)
    FENWAVE_CASE(10)
    FENWAVE_CASE(11)
    FENWAVE_CASE(12)
    FENWAVE_CASE(13)
    FENWAVE_CASE(14)
    FENWAVE_CASE(15)
    FENWAVE_CASE(16)
#undef FENWAVE_CASE
    default: break;
  }
  return f.template operator()<MaxGroups>();
}

// Run, RunFast or RunFused with the group count of `c` as a constant, on
// lanes already padded (by Pad, or by an earlier run on the same design: a
// run leaves the padding lanes' coefficients zero and their state 0 or -0,
// whose outputs reach only other padding lanes).
template <RunKind kKind, bool kSwitch = false, class Feed, class Sink, class Hook = NoHook>
[[gnu::always_inline]] inline std::ptrdiff_t DispatchGroups(Cascade& c, std::ptrdiff_t n, Feed&& feed, Sink&& sink,
                                                            const Switches& switches = {}, Hook&& hook = {}) {
  return WithGroups(c.sections, [&]<int k>() __attribute__((always_inline)) -> std::ptrdiff_t {
    if constexpr (kKind == RunKind::fast) return RunFast<k>(c, n, feed, sink);
    else if constexpr (kKind == RunKind::fused) return RunFused<k, kSwitch>(c, n, feed, sink, switches, hook);
    else return Run<k>(c, n, feed, sink);
  });
}

template <class Feed, class Sink>
[[gnu::always_inline]] inline std::ptrdiff_t DispatchPadded(Cascade& c, std::ptrdiff_t n, Feed&& feed, Sink&& sink) {
  return DispatchGroups<RunKind::plain>(c, n, feed, sink);
}

// DispatchPadded with RunFused; with kSwitch, through `switches` as well,
// `hook` called as each is done.
template <bool kSwitch = false, class Feed, class Sink, class Hook = NoHook>
[[gnu::always_inline]] inline std::ptrdiff_t DispatchPaddedFused(Cascade& c, std::ptrdiff_t n, Feed&& feed,
                                                                 Sink&& sink, const Switches& switches = {},
                                                                 Hook&& hook = {}) {
  return DispatchGroups<RunKind::fused, kSwitch>(c, n, feed, sink, switches, hook);
}

template <class Feed, class Sink>
[[gnu::always_inline]] inline std::ptrdiff_t Dispatch(Cascade& c, std::ptrdiff_t n, Feed&& feed, Sink&& sink) {
  Pad(c);
  return DispatchPadded(c, n, feed, sink);
}

// Dispatch, with the skew of 2 where it pays.
template <class Feed, class Sink>
[[gnu::always_inline]] inline std::ptrdiff_t DispatchFast(Cascade& c, std::ptrdiff_t n, Feed&& feed, Sink&& sink) {
  Pad(c);
  return DispatchGroups<RunKind::fast>(c, n, feed, sink);
}

// The tail of a Butterworth filter after lane 0: the first-order section,
// the guard and the flush, with its state in registers.
struct Tail {
  bool odd;
  double b0, b1, a1, d0;

  explicit Tail(const Cascade& c) : odd(c.odd), b0(c.fb0), b1(c.fb1), a1(c.fa1), d0(c.fd0) {}
  // The filter's output for lane 0's output x; false when the guard fired.
  [[gnu::always_inline]] bool Finish(double x, float& out) {
    if (odd) {
      const double y = b0 * x + d0;
      d0 = b1 * x - a1 * y;
      x = y;
    }
    if (Ordinary(x)) [[likely]] {
      out = static_cast<float>(x);
      return true;
    }
    out = 0;
    return __builtin_fabs(x) <= kOutputLimit;
  }
};

// The registry's cascade kernel of this instruction set.
inline std::ptrdiff_t CascadeBlockImpl(Cascade& c, const float* in, float* out, std::ptrdiff_t n) {
  Tail tail(c);
  const double gain = c.gain;
  const std::ptrdiff_t done = DispatchFast(
      c, n, [&](std::ptrdiff_t t) __attribute__((always_inline)) { return static_cast<double>(in[t]) * gain; },
      [&](std::ptrdiff_t m, double y) __attribute__((always_inline)) { return tail.Finish(y, out[m]); });
  if (done == n) c.fd0 = tail.d0;
  return done;
}

}  // namespace fenwave::biquad::FENWAVE_ARCH
