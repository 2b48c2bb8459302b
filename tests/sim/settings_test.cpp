// Settings kept per band and validated like the instrument: a refused value
// gets a non-zero status and changes nothing.
#include <vector>

#include "sim_fixture.h"

namespace {

using SettingsTest = SimTest;

TEST_F(SettingsTest, ChannelsMustLieInTheirBand) {
  struct Case {
    KvLong band;
    KvLong channel;
    bool valid;
  };
  // The cases sit on both sides of the range limits. GSM900 has two ranges, so 125 and 974 are
  // refused although they lie between valid channels.
  const Case cases[] = {
      {kGsm900, 0, true},    {kGsm900, 1, true},     {kGsm900, 124, true},  {kGsm900, 125, false},
      {kGsm900, 974, false}, {kGsm900, 975, true},   {kGsm900, 1023, true}, {kGsm900, 1024, false},
      {kGsm900, -1, false},  {kDcs1800, 511, false}, {kDcs1800, 512, true}, {kDcs1800, 885, true},
      {kDcs1800, 886, false}, {kPcs1900, 810, true}, {kPcs1900, 811, false}, {kPcs1900, 512, true},
      {kGsm850, 127, false}, {kGsm850, 128, true},   {kGsm850, 251, true},  {kGsm850, 252, false},
  };
  for (const Case &c : cases) {
    const KvULong h = band(c.band);
    // band() returns the same session when a band comes up again, so settings carry over from case
    // to case. The values to compare with are therefore taken afresh before each attempt.
    const sim::BandSettings before = settings(h);
    const KvLong tch = RSCMU_GSM_Sig_ConfBssTchChan(h, c.channel, buffer_);
    const KvLong bcch = RSCMU_GSM_Sig_ConfBssCchChan(h, c.channel, buffer_);
    EXPECT_EQ(tch == 0, c.valid) << c.band << "/" << c.channel;
    EXPECT_EQ(bcch == 0, c.valid) << c.band << "/" << c.channel;
    // A refused channel must leave the earlier one in place: after 124 is accepted, 125 is refused
    // and 124 must still be there.
    EXPECT_EQ(settings(h).tch_channel, c.valid ? c.channel : before.tch_channel);
    EXPECT_EQ(settings(h).bcch_channel, c.valid ? c.channel : before.bcch_channel);
  }
}

TEST_F(SettingsTest, PowerControlLevelsFollowTheBandAndTheRawCommand) {
  struct Case {
    KvLong band;
    KvLong pcl;
    bool valid;
  };
  // The tester's ranges: GSM850/900 0 to 19, DCS1800/PCS1900 0 to 31.
  const Case cases[] = {{kGsm900, 4, true},    {kGsm900, 5, true},    {kGsm900, 19, true},  {kGsm900, 20, false},
                        {kGsm850, 5, true},    {kGsm850, 0, true},    {kGsm850, -1, false}, {kDcs1800, 0, true},
                        {kDcs1800, 15, true},  {kDcs1800, 29, true},  {kDcs1800, 32, false},
                        {kPcs1900, -1, false}, {kPcs1900, 15, true},  {kPcs1900, 31, true}};
  for (const Case &c : cases) {
    const KvULong h = band(c.band);
    // For GSM900 the cases run 4, 5, 19, 20. The 20 is refused, so the level must still be the 19
    // left by the case before.
    const KvLong before = settings(h).pcl;
    std::string command = "CONF:MSS:MS:PCL  " + std::to_string(c.pcl);  // as the library formats it
    EXPECT_EQ(RSCMU_Write(h, command.data(), 0, static_cast<KvLong>(command.size()), buffer_) == 0, c.valid)
        << command << " on band " << c.band;
    EXPECT_EQ(settings(h).pcl, c.valid ? c.pcl : before);
  }
}

TEST_F(SettingsTest, RawCommandsAreParsedDefensively) {
  const KvULong h = band(kGsm900);
  struct Case {
    const char *command;
    KvLong length;  // -2: the text's own length
    // 0 can stand for "refused" because no case here sends level 0, which is a valid level in
    // itself.
    KvLong pcl;     // 0: refused
  };
  // Seventeen characters stand before the digits, so a length of 19 keeps "12" of "123". The
  // keyword is matched in any case, and a trailing newline is allowed, but the space before the
  // number is required. A number too large for 32 bits is refused, not cut down.
  const Case cases[] = {
      {"CONF:MSS:MS:PCL  7", -2, 7},
      {"conf:mss:ms:pcl 9\n", -2, 9},
      {"CONF:MSS:MS:PCL  123", 19, 12},  // only `length` characters count
      {"CONF:MSS:MS:PCL7", -2, 0},
      {"CONF:MSS:MS:PCL  x", -2, 0},
      {"CONF:MSS:MS:PCL  ", -2, 0},
      {"CONF:MSS:MS:PCL  99999999999999", -2, 0},
      {"*RST", -2, 0},
      {"", -2, 0},
      {"CONF:MSS:MS:PCL  7", -1, 0},
  };
  for (const Case &c : cases) {
    // Puts the level back to 5 in each round. No accepted case sets 5, so finding it afterwards
    // means the command changed nothing.
    ASSERT_EQ(RSCMU_Write(h, const_cast<char *>("CONF:MSS:MS:PCL  5"), 0, 18, buffer_), 0);
    std::string text = c.command;
    // -2 is a marker of this table and is never passed on, while -1 goes to the function as it is,
    // to show that a negative length is refused.
    const KvLong length = c.length == -2 ? static_cast<KvLong>(text.size()) : c.length;
    const KvLong status = RSCMU_Write(h, text.data(), 0, length, buffer_);
    EXPECT_EQ(status == 0, c.pcl != 0) << '"' << c.command << '"';
    EXPECT_EQ(settings(h).pcl, c.pcl != 0 ? c.pcl : 5) << c.command;
  }
  // A null command is refused even with length 0, where there would be nothing to read.
  EXPECT_NE(RSCMU_Write(h, nullptr, 0, 0, buffer_), 0);
}

TEST_F(SettingsTest, InCallChangesNeedACall) {
  const KvULong h = band(kGsm900);
  // The level, the channel and the timeslot level are all acceptable values: 10 and 40 succeed
  // once the call is up. The missing call is thus the reason for the refusals.
  EXPECT_NE(RSCMU_GSM_Sig_ProcSignMsPcl(h, 10, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ProcSignTchChan(h, 40, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ProcBssTchLevUtim(h, -80.0, buffer_), 0);
  call_up(h);
  EXPECT_EQ(RSCMU_GSM_Sig_ProcSignMsPcl(h, 10, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ProcSignTchChan(h, 40, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ProcBssTchLevUtim(h, -80.5, buffer_), 0);
  // In a call the ranges still apply: 20 is above the GSM900 limit of 19, and 600 lies in the gap
  // between its channel ranges.
  EXPECT_NE(RSCMU_GSM_Sig_ProcSignMsPcl(h, 20, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ProcSignTchChan(h, 600, buffer_), 0);
  // Read after the two refusals, so it also shows that they changed nothing. No settling time is
  // needed, because these are the values ordered and not what the handset has reached.
  const sim::BandSettings s = settings(h);
  EXPECT_EQ(s.pcl, 10);
  EXPECT_EQ(s.tch_channel, 40);
  EXPECT_EQ(s.tch_level, -80.5);
}

// One pass over the settings the library sends, read back.
TEST_F(SettingsTest, EverySettingIsKeptAndOutOfRangeValuesAreRefused) {
  const KvULong h = band(kGsm900);
  EXPECT_EQ(RSCMU_GSM_Sig_Inp(h, 1, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_Outp(h, 3, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_NSig_SensCorrLossInp(h, 1, 1.5, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_NSig_SourCorrLossOutp(h, 3, 2.5, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfBssCchLevAbs(h, -65.0, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfBssTchLevUnt(h, -90.0, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfBssTchTim(h, 7, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfNetwIdenLac(h, 0, buffer_), 0) << "a drawn LAC may be 0";
  EXPECT_EQ(RSCMU_GSM_Sig_ConfNetwIdenMcc(h, 208, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfNetwIdenMncDig(h, 1, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfNetwIdenMnc(h, 200, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfMssTadv(h, 63, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfNetwTim(h, 24, 30, 1, 10, 1, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ExtTrigOutDelayEnable(h, 1, 1, buffer_), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfSensCont(h, 1, 1, 1, 200, buffer_), 0);
  const sim::BandSettings s = settings(h);
  EXPECT_EQ(s.input_connector, 1);
  EXPECT_EQ(s.output_connector, 3);
  // Connectors are numbered from 1 but stored from index 0, so connector 1 is element 0 and
  // connector 3 below is element 2.
  EXPECT_EQ(s.input_attenuation[0], 1.5);
  EXPECT_EQ(s.output_attenuation[2], 2.5);
  EXPECT_EQ(s.bcch_level, -65.0);
  EXPECT_EQ(s.tch_unused_level, -90.0);
  EXPECT_EQ(s.timeslot, 7);
  EXPECT_EQ(s.lac, 0);
  EXPECT_EQ(s.mcc, 208);
  EXPECT_EQ(s.mnc_three_digits, 1);
  EXPECT_EQ(s.mnc, 200);
  EXPECT_EQ(s.timing_advance, 63);
  // The five timers are kept in the order of the arguments, so swapping two of them on the way
  // would show here.
  EXPECT_EQ(s.network_timers, (std::array<KvLong, 5>{24, 30, 1, 10, 1}));
  // Here pin 1 is element 1, without the shift by one used for the connectors.
  EXPECT_EQ(s.trigger_delay_enabled[1], 1);
  EXPECT_EQ(s.sensitivity.selector, 1);
  EXPECT_EQ(s.sensitivity.frames, 200);

  // Refused, and nothing changes.
  EXPECT_NE(RSCMU_GSM_Sig_Inp(h, 0, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_Outp(h, 5, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_NSig_SensCorrLossInp(h, 7, 1.0, buffer_), 0);
  // The product overflows to infinity, which a loss must not be: every level computed with it
  // would be infinite too.
  EXPECT_NE(RSCMU_GSM_NSig_SourCorrLossOutp(h, 3, 1e300 * 1e300, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ConfBssCchLevAbs(h, 10.0, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ConfBssTchTim(h, 8, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ConfBssTchTim(h, -1, buffer_), 0);
  // One more than 65535, the largest number that fits the 16 bits of a location area code.
  EXPECT_NE(RSCMU_GSM_Sig_ConfNetwIdenLac(h, 65536, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ConfNetwIdenMcc(h, 1000, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ConfNetwIdenMncDig(h, 2, buffer_), 0);
  // One above the 63 accepted earlier, so the two calls together fix the upper limit.
  EXPECT_NE(RSCMU_GSM_Sig_ConfMssTadv(h, 64, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ExtTrigOutDelayEnable(h, -2, 1, buffer_), 0) << "pin 0 of the host is driver pin -2";
  // The same call as the accepted one except for the frame count, so the zero count is what gets
  // refused.
  EXPECT_NE(RSCMU_GSM_Sig_ConfSensCont(h, 1, 1, 1, 0, buffer_), 0);
  // A second snapshot, compared with the values set in the first half. Had a refused call stored
  // its value before checking it, the difference would show here.
  const sim::BandSettings after = settings(h);
  EXPECT_EQ(after.input_connector, 1);
  EXPECT_EQ(after.output_connector, 3);
  EXPECT_EQ(after.output_attenuation[2], 2.5);
  EXPECT_EQ(after.timeslot, 7);
  EXPECT_EQ(after.lac, 0);
  EXPECT_EQ(after.sensitivity.frames, 200);
}

TEST_F(SettingsTest, ChannelListTextsAreParsedDefensively) {
  const KvULong h = band(kGsm900);
  struct Case {
    const char *text;
    bool ba_valid;
    bool hopping_valid;  // on GSM900
    std::vector<KvLong> channels;
  };
  // The two lists share one syntax but not one rule. A neighbour list may name channels of other
  // bands, repeat them or be empty; a hopping list must have at least one channel, all different
  // and all in its own band.
  const Case cases[] = {
      {"1 3 5", true, true, {1, 3, 5}},
      {"1,3, 5 ", true, true, {1, 3, 5}},
      {"975 1023 0", true, true, {975, 1023, 0}},
      {"600 700", true, false, {600, 700}},  // neighbours in another band; no hopping there
      {"", true, false, {}},
      {"1 1", true, false, {1, 1}},  // a hopping list has no repeats
      {"1 x", false, false, {}},
      {"12a", false, false, {}},
      {"-1", false, false, {}},
      {"1024", false, false, {}},
      {"123456789", false, false, {}},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    // Both lists start each round as {9}, a value no case contains, so an unchanged list can be
    // told from a newly stored one.
    ASSERT_EQ(RSCMU_GSM_Sig_ConfNetwBal(h, const_cast<char *>("9"), buffer_), 0);
    ASSERT_EQ(RSCMU_GSM_Sig_ConfBssTchFhopChan(h, 4, const_cast<char *>("9"), buffer_), 0);
    EXPECT_EQ(RSCMU_GSM_Sig_ConfNetwBal(h, text.data(), buffer_) == 0, c.ba_valid) << c.text;
    EXPECT_EQ(RSCMU_GSM_Sig_ConfBssTchFhopChan(h, 4, text.data(), buffer_) == 0, c.hopping_valid) << c.text;
    // The order of the text is kept, as 975, 1023, 0 shows. A refused text must leave {9} and not
    // the part read before the error: "1 x" may not store {1}.
    EXPECT_EQ(settings(h).ba_list, c.ba_valid ? c.channels : std::vector<KvLong>{9}) << c.text;
    EXPECT_EQ(settings(h).hopping_channels, c.hopping_valid ? c.channels : std::vector<KvLong>{9}) << c.text;
  }
  std::string many;
  // Channels 1 to 33 are all valid on GSM900 and a trailing separator is allowed, so the count
  // alone, one over the limit, causes the refusal.
  for (int i = 1; i <= 33; ++i) many += std::to_string(i) + " ";
  EXPECT_NE(RSCMU_GSM_Sig_ConfNetwBal(h, many.data(), buffer_), 0) << "at most 32 neighbours";
  EXPECT_NE(RSCMU_GSM_Sig_ConfNetwBal(h, nullptr, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ConfBssTchFhopChan(h, 4, nullptr, buffer_), 0);
  // Channel 1 is valid, so it is the sequence number 5 that is refused.
  EXPECT_NE(RSCMU_GSM_Sig_ConfBssTchFhopChan(h, 5, const_cast<char *>("1"), buffer_), 0);
  // Sequence 4 was given its channels in the loop above, so it can be selected here. Choosing a
  // sequence and defining its channels are separate calls.
  EXPECT_EQ(RSCMU_GSM_Sig_ProcBssTchFhopSeq(h, 4, buffer_), 0);
  EXPECT_EQ(settings(h).hopping_sequence, 4);
}

}  // namespace
