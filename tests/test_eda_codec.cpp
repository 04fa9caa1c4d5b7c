// The job-file codec of EDA data: everything written is read back the same,
// and damaged records are refused without reading past their end.
#include <gtest/gtest.h>

#include "builder.h"
#include "dml/dml_eda_codec.h"
#include "dml/dml_eda_model.h"

namespace {
long long id2key(int id) { return id; }
int key2id(long long key) { return static_cast<int>(key); }

struct Codec : ::testing::Test {
  int step = 0, eda = 0, lyr = 0;
  void SetUp() override {
    static int n = 0;
    int job = tavtest::make_job("codec_job_" + std::to_string(++n));
    step = tavtest::make_step(job, "pcb");
    lyr = tavtest::make_layer(step, "top");
    ASSERT_EQ(dml__data_open(DML_ENT_TYPE_EDA, "eda", step, 0, &eda), 0);
    dml_eda_pkg_struc *p = nullptr;
    int pkg = 0;
    ASSERT_EQ(dml__eda_add_pkg(eda, &p, &pkg), 0);
    dml__eda_add_orig_name(eda, "SOT23", nullptr, &p->name);
    for (int i = 0; i < 3; i++) {
      dml_eda_pin_struc *pin = nullptr;
      ASSERT_EQ(dml__eda_add_pkg_pin(eda, pkg, &pin, 0), 0);
      dml__eda_add_name(eda, std::to_string(i + 1).c_str(), &pin->name);
      pin->x = i * 1000;
      pin->xmax = i * 1000 + 50;
      pin->etype = DML_PIN_ETYPE_ELECTRICAL;
    }
    dml_eda_comp_struc *c = nullptr;
    int ci = 0;
    ASSERT_EQ(dml__eda_add_comp(eda, 1, &c, &ci), 0);
    dml__eda_add_orig_name(eda, "Q1", nullptr, &c->name);
    c->pkg_num = pkg;
    c->x = 5000;
    c->rotation = 45.5;
    c->flags = DML_COMP_MIRROR;
    ASSERT_EQ(dml__eda_add_comp_toeprints(eda, 1, ci), 0);
    ASSERT_EQ(dml__eda_set_comp_ext_info(eda, 1, ci, "C1", "I1", nullptr, "M1", "V1", nullptr, nullptr), 0);
    ASSERT_EQ(dml__eda_add_comp_description(eda, 1, ci, "npn"), 0);
    dml_eda_attr_struc a{};
    a.num = 4;
    a.fval = 1.25f;
    ASSERT_EQ(dml__eda_set_attr(eda, 1, ci, &a), 0);
    double vals[2] = {1, 2};
    ASSERT_EQ(dml__eda_add_prop(eda, DML_EDA_KIND_COMP, 1, ci, "vendor_id", "x", 2, vals), 0);
    int net = 0;
    ASSERT_EQ(dml__eda_add_net_and_name(eda, &net, -1, "N$1", nullptr), 0);
    dml_eda_subnet_struc *s = nullptr;
    int si = 0;
    ASSERT_EQ(dml__eda_add_subnet(eda, net, &s, &si), 0);
    s->type = EDA_SUBNET_VIA;
    s->rotation = 1;
    int ln = 0;
    ASSERT_EQ(dml__eda_get_lyr_num(eda, lyr, &ln), 0);
    ASSERT_EQ(dml__eda_add_subnet_fid(eda, net, si, ln, 7, DML_EDA_FID_COPPER), 0);
    ASSERT_EQ(dml__edanets_set_attr(eda, DML_EDANETS_NET, net, &a), 0);
    dml_edanets_clearance_struc cl{};
    std::snprintf(cl.net_type1, sizeof cl.net_type1, "PWR");
    cl.layers = "top;bottom";
    cl.values[3] = 2540;
    ASSERT_EQ(dml__edanets_add_net_type_clearance(eda, &cl), 0);
    ASSERT_EQ(dml__eda_set_lyr_by_mode(eda, 1, 0, lyr), 0);
  }
  std::string encoded() {
    dml_eda_codec::writer w;
    EXPECT_EQ(dml_eda_model::encode(*dml_eda_model::get(eda, nullptr), w, id2key), 0);
    return w.out;
  }
};

TEST_F(Codec, RoundTripKeepsEverything) {
  std::string bytes = encoded();
  dml_eda_model::eda_data back;
  dml_eda_codec::reader r(bytes.data(), bytes.size());
  ASSERT_EQ(dml_eda_model::decode(r, back, key2id), 0);
  // Encoding what was read gives the same bytes: no field is lost or moved.
  dml_eda_codec::writer w2;
  ASSERT_EQ(dml_eda_model::encode(back, w2, id2key), 0);
  EXPECT_EQ(w2.out, bytes);
  // A few values through the public records.
  ASSERT_EQ(back.comps[0][1].size(), 1u);
  const dml_eda_comp_struc &c = back.comps[0][1][0].pub;
  EXPECT_STREQ(back.names.get(c.name), "Q1");
  EXPECT_DOUBLE_EQ(c.rotation, 45.5);
  EXPECT_EQ(c.num_toeprints, 3);
  ASSERT_NE(c.attrs, nullptr);
  EXPECT_FLOAT_EQ(c.attrs->list[0].fval, 1.25f);
  ASSERT_EQ(c.props.num_props, 1);
  EXPECT_EQ(c.props.props[0].num_vals, 2);
  EXPECT_EQ(back.comp_lyr[0][1], lyr);
  EXPECT_EQ(back.pub.num_net_type_clearances, 1);
  EXPECT_STREQ(back.pub.net_type_clearances[0].layers, "top;bottom");
  EXPECT_EQ(back.pub.net_type_clearances[0].values[3], 2540);
  EXPECT_EQ(back.names.add("N$1"), back.nets[0].name);   // the name index is rebuilt
}

TEST_F(Codec, DamagedRecordsAreRefused) {
  std::string bytes = encoded();
  // Every cut is refused.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    dml_eda_model::eda_data back;
    dml_eda_codec::reader r(bytes.data(), cut);
    EXPECT_EQ(dml_eda_model::decode(r, back, key2id), DML_ERR_IO) << cut;
  }
  // A huge count does not allocate or read beyond the end.
  std::string bad = bytes;
  bad.replace(12, 4, std::string("\xff\xff\xff\x7f", 4));   // the name pool's length
  dml_eda_model::eda_data back;
  dml_eda_codec::reader r(bad.data(), bad.size());
  EXPECT_EQ(dml_eda_model::decode(r, back, key2id), DML_ERR_IO);
  // Trailing bytes are refused too.
  std::string longer = bytes + "x";
  dml_eda_model::eda_data back2;
  dml_eda_codec::reader r2(longer.data(), longer.size());
  EXPECT_EQ(dml_eda_model::decode(r2, back2, key2id), DML_ERR_IO);
}

} // namespace

// The name pool gives each text one offset, through the growth of its index
// and when the index is built again from a read buffer (the first of two
// equal texts wins there, as when they were added).
TEST(NamePool, OffsetsOnceThroughGrowthAndReading) {
  dml_eda_model::name_pool pool;
  EXPECT_EQ(pool.add(""), 0);
  EXPECT_EQ(pool.add(nullptr), 0);
  EXPECT_EQ(pool.find("N1"), -1);
  std::vector<int> offs;
  for (int i = 0; i < 5000; i++) offs.push_back(pool.add(("N" + std::to_string(i)).c_str()));
  for (int i = 0; i < 5000; i++) {
    std::string name = "N" + std::to_string(i);
    ASSERT_EQ(pool.add(name.c_str()), offs[i]) << name;
    ASSERT_EQ(pool.find(name.c_str()), offs[i]) << name;
    ASSERT_STREQ(pool.get(offs[i]), name.c_str());
  }
  EXPECT_EQ(pool.find("N"), -1);      // a prefix of pooled texts
  EXPECT_EQ(pool.find("N10x"), -1);   // a pooled text and more
  EXPECT_EQ(pool.get(offs[7] + 1), nullptr);

  dml_eda_model::name_pool read;
  read.buf = pool.buf + "N7" + '\0';   // a second "N7" after the first
  read.index_all();
  EXPECT_EQ(read.find("N7"), offs[7]);
  EXPECT_EQ(read.add("N4999"), offs[4999]);
  int end = static_cast<int>(read.buf.size());
  EXPECT_EQ(read.add("new"), end);
}
