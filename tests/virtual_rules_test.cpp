// SPDX-License-Identifier: MIT
// The virtual panel as strict as a real panel may be: each rule it judges the host by, and the
// faults of a real bus that its device injects (halts, cut transfers, late and slow completions,
// odd status reads), each seen from the host's side of the endpoint.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/manual_clock.h"
#include "link/virtual/virtual_backend.h"
#include "support/panel_transfers.h"

namespace usbpanel::link {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::ManualClock;
using testing::Outcome;
using testing::parameterCommand;
using testing::pictureCommand;
using testing::transfer;

// Lays out one 16-bit value `count` times, low byte first, so the result holds twice as many bytes
// as words: `words(0x2211, 2)` gives 11 22 11 22. Pixel data in the tests is built this way, and
// lengths handed to the fault calls are in bytes, so they are double the pixel counts.
Bytes words(std::uint16_t word, std::size_t count) {
  Bytes bytes;
  for (std::size_t i = 0; i < count; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(word & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return bytes;
}

// Takes the command by value, so the caller's bytes stay as they were and one command can be
// spoilt in a single expression. `offset` is not checked against the size and must lie inside the
// command.
Bytes with(Bytes bytes, std::size_t offset, std::uint8_t value) {
  bytes[offset] = value;
  return bytes;
}

// A host and one virtual panel joined without real hardware. Member order matters: the backend is
// built on `clock_`, `device_` refers into the backend, and `object_` is destroyed before both.
// Time comes from the manual clock, which is why tests can demand exact elapsed times.
class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = backend_.createDevice();
    ASSERT_TRUE(object_->open(0));
    // Both pointers belong to `object_` and stem from this open. Position 1 is the endpoint for
    // status reads (0x81 in the fault records) and position 2 the one for out transfers (0x02).
    in_ = object_->endpoints()[1];
    out_ = object_->endpoints()[2];
  }

  // Transfers are numbered from 1 across both endpoints, so a fault meant for the coming transfer
  // must be armed with this number just before that transfer starts. Any other transfer in between
  // would take the number.
  std::uint64_t next() const { return device_.transfersStarted() + 1; }
  // Reads one full line of 800 pixels back from the panel, for comparing with a vector of the
  // expected values.
  std::vector<std::uint16_t> row(int y) const {
    std::vector<std::uint16_t> words;
    for (int x = 0; x < 800; ++x) words.push_back(device_.panel().pixel(x, y));
    return words;
  }
  // Keeps the order in which the faults struck, so the comparisons check the sequence as well as
  // the kinds.
  std::vector<FaultEffect> effects() const {
    std::vector<FaultEffect> found;
    for (const FaultHit& hit : device_.faultHits()) found.push_back(hit.effect);
    return found;
  }

  ManualClock clock_;
  VirtualBackend backend_{clock_};
  VirtualDevice& device_ = backend_.addPanel();
  std::unique_ptr<UsbDevice> object_;
  UsbEndpoint* in_ = nullptr;
  UsbEndpoint* out_ = nullptr;
};

// --- The rules ------------------------------------------------------------------------------------

// One step the host takes: an out transfer that completes, one that fails after `cut` bytes went,
// or a status read.
struct Step {
  enum Kind { out, cut, status } kind = out;
  Bytes bytes;
  // Used by cut steps alone: the bytes that get through before the transfer fails.
  std::size_t moved = 0;
};
Step out(Bytes bytes) { return {Step::out, std::move(bytes), 0}; }
Step cut(Bytes bytes, std::size_t moved) { return {Step::cut, std::move(bytes), moved}; }
Step status() { return {Step::status, {}, 0}; }

struct RuleCase {
  // Becomes part of the test's name, so it must be unique in the suite and made of letters, digits
  // and underscores.
  const char* name;
  std::vector<Step> steps;
  std::map<ProtocolRule, std::uint64_t> errors;  // every other rule: none
  bool unfinished = false;                        // a frame still waits for transfers at the end
};

// GoogleTest finds this by argument lookup and prints the case's name on a failure in place of a
// dump of the object's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class PanelRuleTest : public PanelFixture, public ::testing::WithParamInterface<RuleCase> {};

// Plays the steps in order on one fresh panel, then compares the panel's count for each rule with
// the case. Rules the case doesn't list are expected at zero, so a breach booked under the wrong
// rule fails twice: once where it is missing and once where it turned up.
TEST_P(PanelRuleTest, CountsEachBreachOfTheProtocolUnderItsRule) {
  const RuleCase& c = GetParam();
  std::uint64_t marked = 0;
  for (const Step& step : c.steps) {
    Bytes bytes = step.bytes;
    if (step.kind == Step::status) {
      std::array<std::uint8_t, 64> report{};
      EXPECT_TRUE(transfer(*in_, report.data(), report.size()).completed) << "the read is answered all the same";
    } else if (step.kind == Step::cut) {
      // The fault has to be in place before the transfer starts, and `next()` is evaluated here,
      // while no transfer of this step has been counted yet.
      device_.failTransfer(next(), step.moved);
      const Outcome outcome = transfer(*out_, bytes);
      EXPECT_FALSE(outcome.completed);
      EXPECT_EQ(outcome.moved, step.moved) << "the host learns how much went";
    } else {
      EXPECT_TRUE(transfer(*out_, bytes).completed);
    }
    // The last record is the one of the transfer this step just made, so the mark is read before
    // the next step adds its own record.
    if (device_.panel().transfers().back().protocolError) ++marked;
  }
  for (std::size_t rule = 0; rule < kProtocolRuleCount; ++rule) {
    const auto expected = c.errors.find(static_cast<ProtocolRule>(rule));
    EXPECT_EQ(device_.panel().protocolErrors(static_cast<ProtocolRule>(rule)),
              expected == c.errors.end() ? 0u : expected->second)
        << protocolRuleName(static_cast<ProtocolRule>(rule));
  }
  // Holds as long as a transfer breaks at most one rule: one with two breaches would raise the
  // total by two and `marked` by one. New cases should keep their breaches on separate transfers.
  EXPECT_EQ(marked, device_.panel().protocolErrors()) << "each error is marked on its transfer";
  EXPECT_EQ(device_.panel().frameUnfinished(), c.unfinished);
}

// 8192 pixels at two bytes each make 16384 bytes, the full chunk length the rules expect. A frame
// of 64 x 128 is exactly 8192 pixels, so it fills one chunk and still needs an empty transfer to
// end it; the cases that leave that one out build on this.
const Bytes kChunk = words(0x1111, 8192);
// 800 x 11 is 8800 pixels; less the 8192 of the full chunk, 608 remain, or 1216 bytes.
const Bytes kRemainder = words(0x2222, 608);  // of an 800 x 11 frame after its full chunk
// The frame is 17600 bytes, which is 275 packets of 64 bytes. The packet count cases therefore
// pass 276 and 274, one off on either side, while a single pixel of 2 bytes rounds up to one
// packet.
const Bytes kFrame = pictureCommand(0, 0, 800, 11);

// The case with 8192-byte chunks expects four breaches: the last transfer has the length of the
// remainder, 1216 bytes, but that fits only after a full chunk of 16384. The cut cases differ just
// in what follows the cut: a zero probe makes the panel ready for a new frame without a breach,
// whereas pixels, a picture command or a status read are each counted under a rule of their own. A
// cut command starts no frame, so the pixels after it belong to nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, PanelRuleTest,
    ::testing::Values(
        RuleCase{"AWholeFrameInTheHostsChunks", {out(kFrame), out(kChunk), out(kRemainder), status()}, {}},
        RuleCase{"ChunksOf8192Bytes",
                 {out(kFrame), out(words(1, 4096)), out(words(1, 4096)), out(words(1, 4096)), out(words(1, 608))},
                 {{ProtocolRule::chunkLength, 4}},
                 true},
        RuleCase{"ChunksOf512Bytes", {out(kFrame), out(words(1, 256))}, {{ProtocolRule::chunkLength, 1}}, true},
        RuleCase{"PacketCountOneTooMany",
                 {out(pictureCommand(0, 0, 800, 11, 276)), out(kChunk), out(kRemainder)},
                 {{ProtocolRule::packetCount, 1}}},
        RuleCase{"PacketCountOneTooFew",
                 {out(pictureCommand(0, 0, 800, 11, 274)), out(kChunk), out(kRemainder)},
                 {{ProtocolRule::packetCount, 1}}},
        RuleCase{"PacketCountOfAPartPacketRoundsUp", {out(pictureCommand(0, 0, 1, 1, 1)), out(words(5, 1))}, {}},
        RuleCase{"PacketCountOfAnEmptyFrameIsZero", {out(pictureCommand(0, 0, 0, 0, 0)), out({})}, {}},
        RuleCase{"TheEmptyLastTransferIsMissing",
                 {out(pictureCommand(0, 0, 64, 128)), out(kChunk), status()},
                 {{ProtocolRule::statusMidFrame, 1}},
                 true},
        RuleCase{"ANewPictureBeforeTheEmptyLastTransfer",
                 {out(pictureCommand(0, 0, 64, 128)), out(kChunk), out(pictureCommand(0, 0, 1, 1)), out(words(5, 1))},
                 {{ProtocolRule::unfinishedFrame, 1}}},
        RuleCase{"AStepBetweenChunksIsFine", {out(kFrame), out(kChunk), out(parameterCommand(1, 2, 3)), out(kRemainder)},
                 {}},
        RuleCase{"AStatusReadBetweenChunks", {out(kFrame), out(kChunk), status(), out(kRemainder)},
                 {{ProtocolRule::statusMidFrame, 1}}},
        RuleCase{"AnEmptyTransferWhenIdle", {out({})}, {{ProtocolRule::noSuchTransfer, 1}}},
        RuleCase{"AnUnknownCommandCode", {out(with(parameterCommand(1, 2, 3), 0, 7))}, {{ProtocolRule::noSuchTransfer, 1}}},
        RuleCase{"AProbeThatIsNotZero", {out({1})}, {{ProtocolRule::reservedBytes, 1}}},
        RuleCase{"AParameterCommandWithByte40Set", {out(with(parameterCommand(1, 2, 3), 40, 1))},
                 {{ProtocolRule::reservedBytes, 1}}},
        RuleCase{"APictureCommandWithOffset1Set", {out(with(pictureCommand(0, 0, 1, 1), 1, 1)), out(words(5, 1))},
                 {{ProtocolRule::reservedBytes, 1}}},
        RuleCase{"APictureCommandWithOffset6Set", {out(with(pictureCommand(0, 0, 1, 1), 6, 1)), out(words(5, 1))},
                 {{ProtocolRule::reservedBytes, 1}}},
        RuleCase{"APictureCommandWithOffset27Set", {out(with(pictureCommand(0, 0, 1, 1), 27, 1)), out(words(5, 1))},
                 {{ProtocolRule::reservedBytes, 1}}},
        RuleCase{"ARotatedFlagOf2", {out(with(pictureCommand(0, 0, 1, 1), 2, 2)), out(words(5, 1))},
                 {{ProtocolRule::reservedBytes, 1}}},
        RuleCase{"ARotatedFlagOf1IsFine", {out(with(pictureCommand(0, 0, 1, 1), 2, 1)), out(words(5, 1))}, {}},
        RuleCase{"ACutChunkThenTheProbeAndANewFrame",
                 {out(kFrame), cut(kChunk, 5000), out({0}), out(pictureCommand(0, 0, 1, 1)), out(words(5, 1)), status()},
                 {}},
        RuleCase{"ACutChunkThenMorePixels", {out(kFrame), cut(kChunk, 5000), out(kChunk)},
                 {{ProtocolRule::pixelsAfterCut, 1}},
                 true},
        RuleCase{"ACutChunkThenAPictureCommand",
                 {out(kFrame), cut(kChunk, 5000), out(pictureCommand(0, 0, 1, 1)), out(words(5, 1))},
                 {{ProtocolRule::unfinishedFrame, 1}}},
        RuleCase{"ACutChunkThenAStatusRead", {out(kFrame), cut(kChunk, 5000), status()},
                 {{ProtocolRule::statusMidFrame, 1}},
                 true},
        RuleCase{"ACutCommandIsNoCommand", {cut(kFrame, 30), out(words(5, 1))}, {{ProtocolRule::noSuchTransfer, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelFixture, ACutChunkLeavesItsPrefixDrawnAndTheNextLinkDrawsAWholeFrame) {
  Bytes frame = kFrame;
  ASSERT_TRUE(transfer(*out_, frame).completed);
  Bytes chunk = kChunk;
  // 2400 bytes are 1200 pixels: the 800 of row 0 and 400 of row 1.
  device_.failTransfer(next(), 2400);  // row 0 and half of row 1
  EXPECT_FALSE(transfer(*out_, chunk).completed);
  // Pixels that were not reached still read 0, so the expected row is 400 drawn pixels followed by
  // 400 zeros.
  std::vector<std::uint16_t> half(800, 0);
  std::fill_n(half.begin(), 400, 0x1111);
  EXPECT_EQ(row(0), std::vector<std::uint16_t>(800, 0x1111));
  EXPECT_EQ(row(1), half);

  // The next link: the probe, then a frame of its own, drawn from its first row.
  Bytes probe{0};
  Bytes again = pictureCommand(0, 0, 800, 11);
  // These 8192 pixels cover rows 0 to 9 and 192 pixels of row 10. Had the panel gone on from pixel
  // 1200, where the cut came, row 0 would still hold 0x1111.
  Bytes second = words(0x3333, 8192);
  Bytes rest = words(0x4444, 608);
  for (Bytes* bytes : {&probe, &again, &second, &rest}) ASSERT_TRUE(transfer(*out_, *bytes).completed);
  EXPECT_EQ(row(0), std::vector<std::uint16_t>(800, 0x3333));
  EXPECT_EQ(row(1), std::vector<std::uint16_t>(800, 0x3333));
  EXPECT_EQ(device_.panel().protocolErrors(), 0u);
  EXPECT_FALSE(device_.panel().frameUnfinished());
}

// The replug drops the frame that was announced but got no pixels. The device has to be opened
// again, and the test asks `object_` for the out endpoint anew instead of using `out_`, which
// dates from the first open. A parameter command then goes through without a breach.
TEST_F(PanelFixture, AReplugLeavesThePanelIdle) {
  Bytes frame = kFrame;
  ASSERT_TRUE(transfer(*out_, frame).completed);
  device_.unplug();
  device_.replug();
  EXPECT_FALSE(device_.panel().frameUnfinished());
  ASSERT_TRUE(object_->open(0));
  Bytes step = parameterCommand(4, 5, 6);
  EXPECT_TRUE(transfer(*object_->endpoints()[2], step).completed);
  EXPECT_EQ(device_.panel().protocolErrors(), 0u);
}

// --- The device's faults --------------------------------------------------------------------------

TEST_F(PanelFixture, AStallFailsItsTransferAndTheHaltIsClearedAsTheHostCompletesIt) {
  // The probe is transfer 1 and the parameter command transfer 2, so the stall strikes the
  // command.
  device_.stallTransfer(2);
  Bytes probe{0};
  ASSERT_TRUE(transfer(*out_, probe).completed);
  Bytes step = parameterCommand(1, 2, 3);
  const Outcome stalled = transfer(*out_, step);
  EXPECT_TRUE(stalled.waited) << "a stall is an answer, not a time-out";
  EXPECT_FALSE(stalled.completed);
  // The stalled command had no effect: the settings are still the defaults, and they change only
  // when the same bytes are sent again below.
  EXPECT_EQ(device_.panel().settings(), DisplaySettings{});
  // The halt is already gone when `transfer` returns, without a `clearHalt` call in the test, so
  // the second attempt can succeed at once.
  EXPECT_FALSE(device_.halted(0x02));
  EXPECT_TRUE(transfer(*out_, step).completed);
  EXPECT_EQ(device_.panel().settings(), (DisplaySettings{1, 2, 3}));
  EXPECT_EQ(effects(), (std::vector{FaultEffect::stall, FaultEffect::haltCleared}));
  EXPECT_EQ(clock_.elapsed(), 0ms);
}

TEST_F(PanelFixture, AHaltedEndpointFailsItsNextTransferAndOnlyThatEndpoint) {
  // 0x81 is the in endpoint. The halt waits there until a transfer on that endpoint runs into it,
  // and the out transfer made first is not affected.
  device_.haltEndpoint(0x81);
  Bytes step = parameterCommand(1, 2, 3);
  EXPECT_TRUE(transfer(*out_, step).completed) << "the out endpoint is not halted";
  std::array<std::uint8_t, 64> report{};
  const Outcome halted = transfer(*in_, report.data(), report.size());
  EXPECT_TRUE(halted.waited);
  EXPECT_FALSE(halted.completed);
  EXPECT_FALSE(device_.halted(0x81)) << "completing the stalled read cleared the halt";
  EXPECT_TRUE(transfer(*in_, report.data(), report.size()).completed);
  // The buffer was zeroed, so a 1 here must have been brought by the read that succeeded.
  EXPECT_EQ(report[1], 1);

  device_.haltEndpoint(0x81);
  EXPECT_TRUE(in_->clearHalt());
  EXPECT_TRUE(out_->clearHalt()) << "clearing one that is not halted does no harm";
  EXPECT_TRUE(transfer(*in_, report.data(), report.size()).completed);
  // Two, although `clearHalt` was called twice after the stalled read had cleared one: the call on
  // the out endpoint succeeds but finds no halt, and so is neither counted nor recorded among the
  // effects.
  EXPECT_EQ(device_.haltsCleared(), 2);
  EXPECT_EQ(effects(), (std::vector{FaultEffect::halted, FaultEffect::haltCleared, FaultEffect::haltCleared}));
}

TEST_F(PanelFixture, AReplugClearsHaltsAndAClearOnAGoneDeviceFails) {
  device_.haltEndpoint(0x02);
  device_.unplug();
  // With the device gone the clear is refused, so it is the replug that ends the halt.
  EXPECT_FALSE(out_->clearHalt());
  device_.replug();
  EXPECT_FALSE(device_.halted(0x02));
}

TEST_F(PanelFixture, AFailedOrCancelledOutTransferMovesItsPrefixAndSaysSo) {
  Bytes frame = kFrame;
  ASSERT_TRUE(transfer(*out_, frame).completed);
  Bytes chunk = kChunk;
  // 1600 bytes are 800 pixels, exactly row 0. The wait runs its full 2000 ms, the transfer is
  // cancelled, and the bytes that had moved by then are still reported and drawn, so row 1 stays
  // at zero.
  device_.neverCompleteTransfer(next(), 1600);
  const Outcome cancelled = transfer(*out_, chunk);
  EXPECT_FALSE(cancelled.waited);
  EXPECT_FALSE(cancelled.completed);
  EXPECT_EQ(cancelled.moved, 1600u);
  EXPECT_EQ(clock_.elapsed(), 2000ms);
  EXPECT_EQ(row(0), std::vector<std::uint16_t>(800, 0x1111));
  EXPECT_EQ(row(1), std::vector<std::uint16_t>(800, 0));
  EXPECT_EQ(effects(), std::vector{FaultEffect::timesOut});
}

TEST_F(PanelFixture, ALateCompletionArrivesAsTheWaitGivesUpAndTheCancelKeepsIt) {
  // The outcome to expect is the odd pair of `waited` false and `completed` true. A host that took
  // the expired wait for a failure would send again a command whose 64 bytes the panel has already
  // carried out.
  device_.completeLate(1);
  Bytes step = parameterCommand(7, 8, 9);
  const Outcome late = transfer(*out_, step);
  EXPECT_FALSE(late.waited) << "the wait ran out";
  EXPECT_TRUE(late.completed) << "it completed before the cancel took effect";
  EXPECT_EQ(late.moved, 64u);
  EXPECT_EQ(device_.panel().settings(), (DisplaySettings{7, 8, 9}));
  EXPECT_EQ(clock_.elapsed(), 2000ms);
}

TEST_F(PanelFixture, ASlowTransferTakesItsTimeWithinTheTimeOut) {
  // One millisecond short of the 2000 ms time-out. The upper bound below shows that the wait ended
  // with the completion and did not run out.
  device_.slowTransfer(1, 1999ms);
  Bytes step = parameterCommand(7, 8, 9);
  const Outcome slow = transfer(*out_, step);
  EXPECT_TRUE(slow.waited);
  EXPECT_TRUE(slow.completed);
  EXPECT_GE(clock_.elapsed(), 1999ms);
  EXPECT_LT(clock_.elapsed(), 2000ms);
}

TEST_F(PanelFixture, StatusReadsCanBringAnyBytesTooManyOrAnError) {
  Bytes step = parameterCommand(1, 2, 3);
  ASSERT_TRUE(transfer(*out_, step).completed);
  std::array<std::uint8_t, 64> report;

  // The filler is set anew before each of the three faulty reads, so bytes that still read 0xee
  // were not written by that read.
  report.fill(0xee);
  device_.answerStatusWith({0xff, 0x00, 0x7f, 0x80, 0x01});
  Outcome read = transfer(*in_, report.data(), report.size());
  EXPECT_TRUE(read.completed);
  EXPECT_EQ(read.moved, 5u);
  EXPECT_EQ(report[2], 0x7f);
  EXPECT_EQ(report[5], 0xee) << "what was not brought stays";
  // Ends the canned answer before the next fault is armed. The record of hits survives it, as the
  // first entry in the final list of effects shows.
  device_.clearFaults();

  report.fill(0xee);
  device_.failNextStatusRead(StatusFault::babble);
  read = transfer(*in_, report.data(), report.size());
  EXPECT_TRUE(read.waited);
  EXPECT_FALSE(read.completed) << "more than asked is an overflow";
  EXPECT_EQ(report[1], 1) << "the buffer was filled before the overflow";

  report.fill(0xee);
  // Unlike the babble, which fills the buffer and then fails, this read fails without writing
  // anything.
  device_.failNextStatusRead(StatusFault::error);
  read = transfer(*in_, report.data(), report.size());
  EXPECT_TRUE(read.waited);
  EXPECT_FALSE(read.completed);
  EXPECT_EQ(report[1], 0xee);

  EXPECT_TRUE(transfer(*in_, report.data(), report.size()).completed) << "each was one read only";
  EXPECT_EQ(effects(), (std::vector{FaultEffect::statusBytes, FaultEffect::babble, FaultEffect::statusError}));
  EXPECT_EQ(clock_.elapsed(), 0ms);
}

TEST_F(PanelFixture, EachFaultHitNamesTheTransferItHit) {
  // Numbers count across both endpoints: 1 is the probe, 2 the status read that fails, 3 the
  // command shortened to 10 bytes, 4 the command during which the device goes, and 5 a start on a
  // device that is gone. Three faults are armed, yet there are four hits, as the refused start is
  // recorded as well.
  device_.failTransfer(2);
  device_.shortenTransfer(3, 10);
  device_.unplugAtTransfer(4);
  Bytes probe{0};
  Bytes step = parameterCommand(1, 2, 3);
  std::array<std::uint8_t, 64> report{};
  transfer(*out_, probe);
  transfer(*in_, report.data(), report.size());
  transfer(*out_, step);
  transfer(*out_, step);
  transfer(*out_, step);
  const std::vector<FaultHit> hits = device_.faultHits();
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].number, 2u);
  EXPECT_EQ(hits[0].endpoint, 0x81);
  EXPECT_EQ(hits[0].length, 64u);
  EXPECT_EQ(hits[1].effect, FaultEffect::shortOut);
  EXPECT_EQ(hits[1].endpoint, 0x02);
  EXPECT_EQ(hits[2].effect, FaultEffect::unplugged);
  EXPECT_EQ(hits[2].number, 4u);
  EXPECT_EQ(hits[3].effect, FaultEffect::unplugged) << "the next start is refused";
  EXPECT_EQ(hits[3].number, 5u);
}

// A panel added without a configuration gets a port and serial of its own, and a named one keeps
// what it was given. The index passed to `open` follows the order of adding, and `info()`
// describes the device opened last on the same object.
TEST(VirtualPanels, EachHasItsOwnPortAndSerial) {
  ManualClock clock;
  VirtualBackend backend(clock);
  backend.addPanel();
  VirtualDeviceConfig named;
  named.port = "1-4.2";
  named.serial = "PANEL-B";
  backend.addDevice(named);
  std::unique_ptr<UsbDevice> object = backend.createDevice();
  ASSERT_TRUE(object->open(0));
  EXPECT_EQ(object->info().port, "1-1");
  EXPECT_EQ(object->info().serial, "VP0001");
  ASSERT_TRUE(object->open(1));
  EXPECT_EQ(object->info().port, "1-4.2");
  EXPECT_EQ(object->info().serial, "PANEL-B");
}

}  // namespace
}  // namespace usbpanel::link
