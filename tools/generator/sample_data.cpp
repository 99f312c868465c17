/*
 * Makes thirteen related DBF files from one seed, with the blanks, odd spellings, repeats and
 * broken links that old data holds. The registers are written first and leave behind saved
 * generator states, from which documents work out the same supplier, client and product again.
 * Rows go to disk as they are finished, and later passes swap items, plant faults and append
 * deleted copies through the records already there. The tables are closed last, because that step
 * gives a file its real header.
 */
#include "tools/generator/sample_data.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "tools/dbf/dbf_writer.h"
#include "tools/generator/prng.h"
#include "tools/generator/sample_text.h"

namespace exporta::tools {

namespace {

constexpr unsigned char kCodePage850 = 0x02;
constexpr unsigned char kNoCodePage = 0x00;  // the till programs never set it

// One legacy file, filled by field name and written in field order as its rows come. The row
// being filled is the only one in memory; the changes made after the fact (interleaved items,
// faults, deleted copies) read and rewrite the records already in the file.
class Table {
 public:
  // The field list is copied into the writer and kept here as well, because names, widths and
  // positions are checked on this side before a value reaches the writer.
  Table(const std::string& dir, std::string fileName, unsigned char languageDriver,
        std::vector<DbfField> fields)
      : fileName_(std::move(fileName)),
        fields_(std::move(fields)),
        writer_(dir + "/" + fileName_, fields_, languageDriver) {
    for (std::size_t i = 0; i < fields_.size(); ++i) index_.emplace(fields_[i].name, i);
  }

  // The row being filled.
  class Row {
   public:
    // A handle on the one row being filled, not a row of its own: after the next add() an older
    // Row writes into the new row. Fields can be set in any order and read back while the row is
    // being filled.
    explicit Row(Table& table) : table_(&table) {}
    std::string& operator[](std::string_view field) {
      return table_->current_[table_->column(field)];
    }

   private:
    Table* table_;
  };

  // A row already written.
  class Stored {
   public:
    // Takes a copy of the record's bytes when it is made. Another Stored of the same row does not
    // see a later set(), nor does this one follow a swap; it keeps its index.
    Stored(Table& table, std::size_t row)
        : table_(&table), row_(row), record_(table.writer_.record(row)) {}
    std::string operator[](std::string_view field) const {
      return table_->writer_.format().cellText(record_, table_->column(field));
    }
    // The value passes the same cut and width check as a freshly written one. The record is read
    // back afterwards, so further reads through this object give the new content, as when two
    // fields of one row are changed in turn.
    void set(std::string_view field, const std::string& value) {
      const std::size_t col = table_->column(field);
      table_->writer_.setCell(row_, col, table_->stored(col, value));
      record_ = table_->writer_.record(row_);
    }

   private:
    Table* table_;
    std::size_t row_;
    std::string record_;
  };

  // Writes the row before this one, then blanks the buffer, so a field the caller leaves out is
  // stored blank and not with the previous row's value.
  Row add() {
    settle();
    current_.assign(fields_.size(), std::string());
    pending_ = true;
    return Row(*this);
  }
  // The row just filled, typed twice.
  void duplicateLast() {
    // Writes the row once now and leaves it pending, so the next settle() writes it a second time
    // and the two copies lie side by side. It has to be called after the row's last field is set
    // and before the next add().
    if (!pending_) throw std::logic_error(fileName_ + ": sem linha para repetir");
    write(current_);
  }
  // A record the old program deleted: in the file, left out of the grid.
  void addDeletedCopy(std::size_t of) {
    // The pending row is written first, so that it can be copied too and the copy lands behind it.
    settle();
    writer_.addCopy(of, true);
  }
  // The last row may still be in the buffer while size() already counts it. Writing it first makes
  // index size() - 1 readable.
  Stored row(std::size_t i) {
    settle();
    return Stored(*this, i);
  }
  // Settles for the same reason as row(): either index may be that of the row still in memory.
  void swapRows(std::size_t a, std::size_t b) {
    settle();
    writer_.swapRecords(a, b);
  }
  // Counts the row being filled as well, so the number does not change when that row goes out to
  // the file.
  std::size_t size() const { return writer_.size() + (pending_ ? 1 : 0); }
  const std::string& fileName() const { return fileName_; }

  // The exporters read by position: a layout change must be deliberate.
  void expectAt(std::size_t col, std::string_view name) const {
    // Columns count from zero. An index past the last field fails the same way as a wrong name,
    // and the range test comes first so that fields_ is not read out of bounds.
    if (col >= fields_.size() || fields_[col].name != name) {
      throw std::logic_error(fileName_ + ": campo " + std::string(name) + " fora da coluna " +
                             std::to_string(col));
    }
  }

  void close() {
    // Without this the last row added would be missing, because the buffer is otherwise emptied
    // only when something else follows.
    settle();
    writer_.close();
  }

 private:
  std::size_t column(std::string_view field) const {
    // A misspelt field name is a mistake in this generator, so it throws logic_error instead of
    // creating an entry or being passed over.
    auto it = index_.find(field);
    if (it == index_.end()) throw std::logic_error(fileName_ + ": sem campo " + std::string(field));
    return it->second;
  }

  // A value as the file keeps it.
  std::string stored(std::size_t col, const std::string& value) const {
    const DbfField& field = fields_[col];
    // Character fields are shortened; the other kinds are refused when too long, since a number
    // without its last digits would be a different number. COMISSAO is N 5,2, so "99.99" fits and
    // "100.00", six characters, throws. Memo is let through because its text goes to the memo file
    // and not into the cell.
    if (field.type == 'C') {
      // Longer texts are cut like the old data-entry screens cut them.
      return firstChars(value, static_cast<std::size_t>(field.length));
    }
    if (field.type != 'M' && value.size() > static_cast<std::size_t>(field.length)) {
      throw std::logic_error(fileName_ + ": valor " + value + " não cabe em " + field.name);
    }
    return value;
  }

  // Fills values_ and leaves the row it is given untouched, so duplicateLast() can write the same
  // content again. The buffer is a member to save building a new vector for every record.
  void write(const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < fields_.size(); ++c) values_[c] = stored(c, row[c]);
    writer_.addRecord(values_);
  }

  // Can be called at any time: with nothing pending it does nothing. Whatever needs the file to be
  // complete up to the last row goes through here first.
  void settle() {
    if (pending_) write(current_);
    pending_ = false;
  }

  // The order of these members matters. They are initialised as declared: writer_ is built from
  // fileName_ and fields_, and values_ takes its size from fields_.
  std::string fileName_;
  std::vector<DbfField> fields_;
  DbfStreamWriter writer_;
  // Field name to column. The transparent comparison lets a string_view be looked up without
  // building a string for each field access.
  std::map<std::string, std::size_t, std::less<>> index_;
  std::vector<std::string> current_;
  bool pending_ = false;
  std::vector<std::string> values_ = std::vector<std::string>(fields_.size());
};

// Shorthands that keep the layouts below readable. Date, logical and memo have fixed widths: 8 for
// YYYYMMDD, 1 for the letter, 10 for the memo's block number.
DbfField C(const char* name, int length) { return {name, 'C', length, 0}; }
DbfField N(const char* name, int length, int decimals = 0) { return {name, 'N', length, decimals}; }
DbfField D(const char* name) { return {name, 'D', 8, 0}; }
DbfField L(const char* name) { return {name, 'L', 1, 0}; }
DbfField M(const char* name) { return {name, 'M', 10, 0}; }

// Hundredths to text, used for percentages and rates as well as for amounts: 1700 is written as
// 17.00.
std::string money(std::int64_t cents) { return decimal(cents, 2); }
std::string logical(Prng& rng, int percentTrue) { return rng.chance(percentTrue) ? "T" : "F"; }
// An empty name counts as blank, because the search finds nothing in it either.
bool blankName(std::string_view name) {
  return name.find_first_not_of(' ') == std::string_view::npos;
}
// The added 50 rounds to the nearest cent, halves upward: 17% of 333 is 5661, plus 50 is 5711,
// which gives 57.
std::int64_t percentOf(std::int64_t cents, int percent) { return (cents * percent + 50) / 100; }
// quantity in thousandths times a unit price in hundredths of cent units: total in cents.
std::int64_t lineTotal(std::int64_t milli, std::int64_t unitScaled, int unitDecimals) {
  // The divisor takes away the three decimals of the quantity and those of the price beyond cents:
  // 1000 for two decimals, 100000 for four. Half of it is added to round: 2.500 at 1.99 is 2500 *
  // 199 = 497500, plus 500, divided by 1000, which is 498 cents.
  std::int64_t divisor = 1000;
  for (int i = 2; i < unitDecimals; ++i) divisor *= 10;
  return (milli * unitScaled + divisor / 2) / divisor;
}

// The length of this list is the upper limit on groups in sizesFor(), reached from 800 rows on.
// The names are in upper case because products refer to them in that form, whatever spelling the
// group's own row gets.
const std::vector<std::string> kGroupNames = {"FERRAGENS",
                                              "TINTAS",
                                              "ELÉTRICA",
                                              "HIDRÁULICA",
                                              "FERRAMENTAS",
                                              "PARAFUSOS",
                                              "CONSTRUÇÃO",
                                              "JARDINAGEM",
                                              "ILUMINAÇÃO",
                                              "LOUÇAS E METAIS",
                                              "FECHADURAS",
                                              "ABRASIVOS",
                                              "COLAS E ADESIVOS",
                                              "EPI - PROTEÇÃO",
                                              "MADEIRAS",
                                              "CIMENTO E ARGAMASSA",
                                              "UTILIDADES DOMÉSTICAS",
                                              "AUTOMOTIVO",
                                              "PISOS E REVESTIMENTOS",
                                              "TUBOS E CONEXÕES",
                                              "FIOS E CABOS",
                                              "MÁQUINAS ELÉTRICAS",
                                              "PREGOS",
                                              "TELHAS",
                                              "VIDROS",
                                              "IMPERMEABILIZANTES",
                                              "SOLVENTES",
                                              "PINCÉIS E ROLOS",
                                              "CADEADOS",
                                              "BOMBAS D'ÁGUA",
                                              "AQUECEDORES",
                                              "CHUVEIROS",
                                              "CAIXAS D'ÁGUA",
                                              "ARAMES E TELAS",
                                              "ESCADAS",
                                              "CARRINHOS DE MÃO",
                                              "FIXADORES",
                                              "SELANTES",
                                              "MEDIÇÃO",
                                              "LIMPEZA"};

// Classifications that the target database's CLASSIFICACAO_FISCAL holds, then some it does not.
const std::vector<std::string> kKnownNcm = {"84713012", "39269090", "73181500", "85044010",
                                            "94036000", "40169990", "82055900", "32089010"};
const std::vector<std::string> kOtherNcm = {"73269090", "85365090",   "39174090",
                                            "00000000", "8471.30.12", "3926.90.90"};

// The six entries read the same once upper-cased. The repeats act as weights: four draws in six
// give the plain upper-case spelling.
const std::vector<std::string> kCashForms = {"DINHEIRO", "DINHEIRO", "DINHEIRO",
                                             "DINHEIRO", "dinheiro", "Dinheiro"};
// The beginnings of these texts steer the payment row: those starting with CART get instalments,
// those starting with CHEQUE a due date.
const std::vector<std::string> kOtherForms = {"CARTÃO DÉBITO", "CARTÃO CRÉDITO", "CHEQUE",
                                              "TICKET",        "CREDIÁRIO",      "CHEQUE PRÉ"};

// The part of a stock row that coupons, purchases and sales repeat. It is built again by
// drawProduct() when a document needs it, so no list of these is kept.
struct Product {
  int code = 0;
  std::string description;
  std::string unit;
  std::int64_t price = 0;  // cents
  std::int64_t cost = 0;   // cents
  std::string ncm;
};

struct Sizes {
  int products = 0, groups = 0, suppliers = 0, clients = 0, carriers = 0;
  int coupons = 0, purchases = 0, sales = 0;
};

// No rows asked for gives thirteen empty tables. Otherwise at least five are made, so that the
// small registers have something to refer to: 1 row gives 5 products, 4 groups, 6 suppliers and 5
// carriers; 200 rows give 10 groups, 50 suppliers and 8 carriers.
Sizes sizesFor(int rows) {
  Sizes s;
  if (rows == 0) return s;
  const int n = std::max(rows, 5);
  s.products = n;
  s.groups = std::clamp(n / 20, 4, static_cast<int>(kGroupNames.size()));
  s.suppliers = std::max(6, n / 4);
  s.clients = n;
  s.carriers = std::clamp(n / 25, 5, 25);
  s.coupons = n;
  s.purchases = n;
  s.sales = n;
  return s;
}

// Which file a random stream belongs to.
enum Stream : std::uint64_t {
  // The numbers go into the seed of each stream. A new entry belongs at the end: put in the middle
  // it would renumber the ones after it and change their files for every seed.
  kGroups = 1,
  kSuppliers,
  kClients,
  kCarriers,
  kProducts,
  kCoupons,
  kPurchases,
  kSales,
  kDeleted
};

// Holds what one table must know of another: sizes, group and carrier names, and the saved states
// of suppliers, clients and products. The make functions for registers fill these members and
// those for documents read them, so the order of calls in writeAll() is part of the design.
class Generator {
 public:
  // options_ is a reference, so the caller's options have to outlive this object.
  Generator(std::string dir, const SampleDataOptions& options)
      : dir_(std::move(dir)), options_(options), sizes_(sizesFor(options.rows)) {}

  // Groups and suppliers come before products, whose rows name both; clients, carriers and
  // products come before the documents that draw from them. A register made too late would leave
  // its list empty when it is needed.
  void writeAll() {
    Table groups = makeGroups();
    Table suppliers = makeSuppliers();
    Table clients = makeClients();
    Table carriers = makeCarriers();
    Table products = makeProducts();
    Table payments = paymentsTable();
    Table couponItems = couponItemsTable();
    makeCoupons(payments, couponItems);
    Table purchases = purchasesTable();
    Table purchaseItems = purchaseItemsTable();
    Table payables = payablesTable();
    makePurchases(purchases, purchaseItems, payables);
    Table sales = salesTable();
    Table salesItems = salesItemsTable();
    Table nfe = nfeTable();
    makeSales(sales, salesItems, nfe);

    // The deletion pass goes through the tables in this order with a single stream, so changing
    // the order changes which rows get a deleted copy.
    std::vector<Table*> all = {&products, &groups,      &suppliers, &clients,       &carriers,
                               &payments, &couponItems, &purchases, &purchaseItems, &sales,
                               &nfe,      &salesItems,  &payables};
    // The documents are already written here, so these changes touch the named rows alone and
    // cause no different draws elsewhere.
    if (options_.oddIcmsCodes) addOddIcmsCodes(products);
    if (options_.faults) {
      addFaults(products, clients, payments, couponItems, purchases, purchaseItems, sales, nfe,
                salesItems, payables);
    }
    // Comes after the faults, so that a fault is planted in a live row and not in a deleted copy,
    // and so that four fifths of a table is measured on live rows.
    addDeletedRecords(all);
    // The headers are written here. When something throws earlier, the files are left with the
    // blank header, which is not taken for a table.
    for (Table* t : all) t->close();
  }

 private:
  Prng stream(Stream s) const { return Prng(streamSeed(options_.seed, s)); }

  // A name the register holds (the first of each register is never blank).
  template <class NameAt>
  static std::string knownName(Prng& rng, std::size_t count, NameAt nameAt) {
    // Draws again until the name is not blank, so the number of draws taken from rng varies. It
    // ends because the register's first row has a name. count must be above zero, since a draw
    // from an empty range would divide by zero.
    for (;;) {
      std::string name =
          nameAt(static_cast<std::size_t>(rng.between(0, static_cast<std::int64_t>(count) - 1)));
      if (!blankName(name)) return name;
    }
  }
  std::string knownSupplier(Prng& rng) const {
    return knownName(rng, supplierDraws_.size(), [this](std::size_t i) { return supplierName(i); });
  }
  std::string knownClient(Prng& rng) const {
    return knownName(rng, clientDraws_.size(), [this](std::size_t i) { return clientName(i); });
  }
  std::string knownCarrier(Prng& rng) const {
    return knownName(rng, carriers_.size(), [this](std::size_t i) { return carriers_[i]; });
  }

  // The registers' names and products are worked out again from the draws their rows began
  // with, so memory holds a few bytes per row and not the register.
  std::string supplierName(std::size_t i) const {
    // Starts a fresh generator at the state saved before row i was drawn and runs the same
    // function, which gives the same name. The caller's own stream is not touched.
    Prng rng(supplierDraws_[i]);
    return drawSupplierName(rng, static_cast<int>(i));
  }
  std::string clientName(std::size_t i) const {
    // Works like supplierName(). A client that repeats an earlier one leads to a further replay
    // with a smaller index, so the chain ends at row 0 at the latest.
    Prng rng(clientDraws_[i]);
    return drawClientName(rng, static_cast<int>(i));
  }
  Product anyProduct(Prng& rng) const {
    // Takes one draw from the caller's stream to choose the product; the description, unit and
    // prices come from the replay. Blank-coded products are not in the list, so documents refer to
    // a code the register holds.
    const ProductDraws& key = rng.pick(productDraws_);
    Prng replay(key.draws);
    return drawProduct(replay, key.row, key.code);
  }

  Date documentDate(std::int64_t index, std::int64_t count) const {
    // Eighteen months of movement, across a turn of the year.
    const Date start{2008, 7, 1};
    // Spreads the documents evenly and in order: of 200, the first falls on 1 July 2008 and the
    // last 540 days later, on 23 December 2009. The dates never go back, which the coupon
    // numbering relies on to see a single change of year. A single document gets the first day.
    return start.plusDays(count > 1 ? index * 540 / (count - 1) : 0);
  }

  // ---------------------------------------------------------------- registers

  Table makeGroups() {
    Table t(
        dir_, "GRUPO.DBF", kCodePage850,
        {C("DESCRICAO", 40), N("CODIGO", 3), N("COMISSAO", 5, 2), N("MARGEM", 6, 2), D("DATACAD")});
    t.expectAt(0, "DESCRICAO");
    Prng rng = stream(kGroups);
    std::vector<std::string> names = kGroupNames;
    // Shuffles from the end, each place trading with one at or before it, and the first
    // sizes_.groups names are then kept. A seed thus chooses which groups the shop has as well as
    // their order.
    for (std::size_t i = names.size() - 1; i > 0; --i) {
      std::swap(names[i],
                names[static_cast<std::size_t>(rng.between(0, static_cast<std::int64_t>(i)))]);
    }
    names.resize(static_cast<std::size_t>(sizes_.groups));
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string raw = names[i];
      // Two spellings are followed from here: raw goes into the group's row, reference is what
      // products will write in their GRUPO field.
      std::string reference = names[i];
      switch (rng.weighted({85, 10, 5})) {
        case 1:
          raw = lowerCase(
              raw);  // upper-cased by the export, so the products' upper text still finds it
          break;
        case 2:
          raw = mixedCase(raw);
          break;
        default:
          break;
      }
      // This is the eighth group, so it takes at least 160 rows for the case to appear.
      if (i == 7) {  // leading blanks are kept all the way
        raw = " " + raw;
        reference = " " + reference;
      }
      // An extra row without name or code. It is not added to groupRefs_, so no product draws it
      // as its group, and the table can hold more rows than sizes_.groups.
      if (rng.chance(5)) addGroupRow(t, rng, "", 0);
      addGroupRow(t, rng, raw, static_cast<int>(i + 1));
      groupRefs_.push_back(reference);
    }
    // The third group again, in its upper-case form and under code 99. It needs ten groups, which
    // start at 200 rows.
    if (names.size() >= 10) addGroupRow(t, rng, names[2], 99);  // entered twice
    return t;
  }

  // A code of 0 stands for none and is stored blank. Commission runs from 0.00 to 5.00 and margin
  // from 15.00 to 90.00, both kept in hundredths until they are written.
  void addGroupRow(Table& t, Prng& rng, const std::string& description, int code) {
    auto r = t.add();
    r["DESCRICAO"] = description;
    r["CODIGO"] = code > 0 ? std::to_string(code) : "";
    r["COMISSAO"] = rng.chance(50) ? money(rng.between(0, 500)) : "";
    r["MARGEM"] = money(rng.between(1500, 9000));
    r["DATACAD"] = Date{2001, 3, 5}.plusDays(rng.between(0, 2000)).dbf();
  }

  // Uses nothing but rng, the row number and earlier rows' saved states, because supplierName()
  // has to arrive at the same text later. Row 0 takes the ordinary case without a weighted draw,
  // so knownName() has a name to stop at. Any new draw added here changes the names and the rest
  // of the file alike.
  std::string drawSupplierName(Prng& rng, int i) const {
    std::string name;
    switch (i == 0 ? 0 : rng.weighted({88, 2, 2, 3, 2, 2, 1})) {
      case 1:
        name = "";
        break;
      case 2:
        // The added words take 48 characters. The 60-character NOME has room for 12 more, while a
        // product's 40-character FORNEC is cut before the company's own name begins.
        name = "INDÚSTRIA E COMÉRCIO DE MATERIAIS DE CONSTRUÇÃO " + companyName(rng);
        break;
      case 3:
        name = mixedCase(companyName(rng));
        break;
      case 4:
        // Repeats the name of an earlier row, which may itself be blank or a repeat. The index is
        // below i, so the replay cannot come back to this row.
        name = i == 0 ? companyName(rng)
                      : supplierName(static_cast<std::size_t>(rng.between(0, i - 1)));
        break;
      case 5:
        name = " " + companyName(rng);
        break;
      case 6:
        name = companyName(rng) + " - FILIAL " + std::to_string(rng.between(2, 5));
        break;
      default:
        name = companyName(rng);
    }
    // Replaces the name after it was drawn, so the stream stands where it would have stood anyway
    // and the fields that follow are unaffected.
    if (i == 2) name = "COMERCIAL D'ÁVILA & FILHOS LTDA";  // apostrophe and ampersand
    return name;
  }

  Table makeSuppliers() {
    Table t(dir_, "FORNECED.DBF", kCodePage850,
            {C("NOME", 60),      C("FANTASIA", 20), N("CODIGO", 5),   C("INSCEST", 18),
             C("PESSOA", 1),     C("CGC", 18),      C("CONTATO", 20), C("ENDERECO", 50),
             C("NUMERO", 10),    C("COMPLEM", 20),  C("BAIRRO", 30),  C("CIDADE", 30),
             C("ESTADO", 2),     C("CEP", 9),       C("FONE", 15),    C("FAX", 15),
             C("CELULAR", 15),   C("EMAIL", 50),    C("SITE", 30),    D("DATACAD"),
             N("LIMITE", 12, 2), C("OBS", 40),      C("INATIVO", 10)});
    t.expectAt(0, "NOME");
    t.expectAt(22, "INATIVO");
    Prng rng = stream(kSuppliers);
    supplierDraws_.reserve(static_cast<std::size_t>(sizes_.suppliers));
    for (int i = 0; i < sizes_.suppliers; ++i) {
      // Saved before anything of this row is drawn: the name must be the first thing taken from
      // the stream, or supplierName() would replay from the wrong place.
      supplierDraws_.push_back(rng.state());
      const std::string name = drawSupplierName(rng, i);
      auto r = t.add();
      r["NOME"] = name;
      r["FANTASIA"] = rng.chance(60) ? tradeName(rng) : "";
      r["CODIGO"] = std::to_string(i + 1);
      r["INSCEST"] = stateRegistration(rng);
      r["PESSOA"] = "J";
      r["CGC"] = rng.chance(95) ? cnpj(rng) : "";
      r["CONTATO"] = rng.chance(50) ? firstChars(personName(rng), 20) : "";
      fillAddress(r, rng, i, "ENDERECO", "NUMERO", "BAIRRO");
      r["COMPLEM"] = rng.chance(20) ? "GALPÃO " + std::to_string(rng.between(1, 9)) : "";
      r["CIDADE"] = city(rng);
      r["ESTADO"] = state(rng);
      r["CEP"] = rng.chance(90) ? postalCode(rng) : "";
      r["FONE"] = phone(rng);
      r["FAX"] = rng.chance(40) ? phone(rng) : "";
      r["CELULAR"] = rng.chance(30) ? phone(rng) : "";
      r["EMAIL"] = rng.chance(70) ? email("vendas", rng) : "";
      r["SITE"] =
          rng.chance(20) ? "www." + std::to_string(rng.between(10, 99)) + "ferro.com.br" : "";
      r["DATACAD"] = Date{1998, 1, 10}.plusDays(rng.between(0, 3500)).dbf();
      r["LIMITE"] = rng.chance(40) ? money(rng.between(50000, 5000000)) : "";
      r["OBS"] = rng.chance(10) ? "PEDIDO MÍNIMO R$ 300,00" : "";
      r["INATIVO"] = inactiveMark(rng, i);
    }
    return t;
  }

  // The first rows show every mark once; then the usual mix.
  static std::string inactiveMark(Prng& rng, int index) {
    static const std::vector<std::string> kMarks = {"FALSO", "VERDADEIRO", "", "falso", "Falso"};
    // Row 1 gets FALSO, row 2 VERDADEIRO, row 3 a blank, and so on up to row 5, without taking a
    // draw. Row 0 and the rows from 6 on draw by weight.
    if (index > 0 && index <= static_cast<int>(kMarks.size())) return kMarks[index - 1];
    return kMarks[rng.weighted({85, 8, 4, 2, 1})];
  }

  // The address fields can have other names in another table, so the caller passes them. Street,
  // number and district are blanked together or not at all.
  template <class RowT>
  static void fillAddress(RowT& r, Prng& rng, int index, const char* streetField,
                          const char* numberField, const char* districtField) {
    // Streets long enough that the stored address loses some or all of the number.
    static const std::vector<std::string> kLongStreets = {
        "RODOVIA GOVERNADOR JOSÉ LUDOVICO DE ALMEIDA, KM 12",
        "AVENIDA PRESIDENTE JUSCELINO KUBITSCHEK, QD 1"};
    // Rows 5, 21, 37 and so on get a long street. The flag is tested before the chance of an empty
    // address, so these rows are not blanked and take no draw for it.
    const bool longStreet = index % 16 == 5;
    const bool empty = !longStreet && rng.chance(3);
    r[streetField] = empty ? "" : longStreet ? rng.pick(kLongStreets) : street(rng);
    r[numberField] = empty ? "" : houseNumber(rng);
    r[districtField] = empty ? "" : district(rng);
  }

  // Follows the same rule as drawSupplierName(): it takes no outside state but the earlier
  // clients' saved draws, and row 0 gets an ordinary personal name. The unusual cases are a blank,
  // a very long name, mixed case, a repeat, leading blanks and a company.
  std::string drawClientName(Prng& rng, int i) const {
    std::string name;
    switch (i == 0 ? 0 : rng.weighted({86, 2, 2, 5, 3, 1, 1})) {
      case 1:
        name = "";
        break;
      case 2:
        name = personName(rng) + " " +
               rng.pick(std::vector<std::string>{"DE ALBUQUERQUE E VASCONCELOS FILHO",
                                                 "DOS SANTOS GUIMARÃES MAGALHÃES NETO"});
        break;
      case 3:
        name = mixedCase(personName(rng));
        break;
      case 4:
        name =
            i == 0 ? personName(rng) : clientName(static_cast<std::size_t>(rng.between(0, i - 1)));
        break;
      case 5:
        name = "  " + personName(rng);
        break;
      case 6:
        name = companyName(rng);
        break;
      default:
        name = personName(rng);
    }
    return name;
  }

  Table makeClients() {
    Table t(dir_, "CLIENTES.DBF", kCodePage850,
            {C("NOME", 60),     C("APELIDO", 20),  N("CODIGO", 6),     C("RG", 18),
             C("PESSOA", 1),    C("CPF", 18),      C("ESTCIVIL", 1),   C("ENDERECO", 50),
             C("NUMERO", 10),   C("COMPLEM", 20),  C("BAIRRO", 30),    C("CIDADE", 30),
             C("ESTADO", 2),    C("CEP", 9),       C("FONE", 15),      C("FAX", 15),
             C("EMAIL", 50),    C("CELULAR", 15),  N("LIMITE", 12, 2), C("TRABALHO", 30),
             C("FONETRAB", 15), N("RENDA", 12, 2), C("PAI", 40),       C("MAE", 40),
             C("CONJUGE", 40),  C("NATURAL", 20),  C("PROFISSAO", 30), C("SEXO", 1),
             D("NASCIMENTO"),   C("DATACAD", 19),  D("ULTCOMPRA"),     N("VALULTCOMP", 12, 2),
             L("SPC"),          L("BLOQUEADO"),    C("REFCOM", 30),    C("REFBANC", 30),
             C("CONVENIO", 10), N("VENDEDOR", 3),  N("DIAVENC", 2),    N("DEBITO", 12, 2),
             M("OBS"),          C("USUARIO", 10),  C("INATIVO", 10)});
    t.expectAt(0, "NOME");
    t.expectAt(16, "EMAIL");
    t.expectAt(28, "NASCIMENTO");
    t.expectAt(29, "DATACAD");
    t.expectAt(42, "INATIVO");
    Prng rng = stream(kClients);
    static const std::vector<std::string> kNotes = {
        "CLIENTE ANTIGO, PAGA EM DIA.", "LIGAR ANTES DE ENTREGAR\r\nPORTÃO AZUL, FUNDOS",
        "NÃO VENDER A PRAZO", "Obra na chácara do sr. Antônio", "CHEQUE DEVOLVIDO EM 2007"};
    clientDraws_.reserve(static_cast<std::size_t>(sizes_.clients));
    for (int i = 0; i < sizes_.clients; ++i) {
      // The state from which clientName() works this row's name out again, so it is taken before
      // the first draw of the row.
      clientDraws_.push_back(rng.state());
      const std::string name = drawClientName(rng, i);
      // Rows 3, 20, 37 and so on count as companies, by position and without a draw. The mark
      // decides the kind of RG, PESSOA and CPF values; the name above was drawn without regard to
      // it.
      const bool company = i % 17 == 3;
      auto r = t.add();
      r["NOME"] = name;
      r["APELIDO"] = rng.chance(20) ? firstChars(name, 12) : "";
      r["CODIGO"] = std::to_string(i + 1);
      r["RG"] = company ? stateRegistration(rng) : (rng.chance(80) ? identityNumber(rng) : "");
      r["PESSOA"] = company ? "J" : "F";
      r["CPF"] = company ? cnpj(rng) : (rng.chance(85) ? cpf(rng) : "");
      r["ESTCIVIL"] = rng.pick(std::vector<std::string>{"S", "C", "V", "D", ""});
      fillAddress(r, rng, i, "ENDERECO", "NUMERO", "BAIRRO");
      r["COMPLEM"] = rng.chance(25) ? "APTO " + std::to_string(rng.between(11, 904)) : "";
      r["CIDADE"] = city(rng);
      r["ESTADO"] = state(rng);
      r["CEP"] = rng.chance(85) ? postalCode(rng) : "";
      r["FONE"] = rng.chance(80) ? phone(rng) : "";
      r["FAX"] = rng.chance(10) ? phone(rng) : "";
      // The name already drawn is handed on here, so the address can be formed from it, where
      // suppliers and carriers pass a fixed word.
      r["EMAIL"] = rng.chance(35) ? email(name, rng) : "";
      r["CELULAR"] = rng.chance(50) ? phone(rng) : "";
      // Whole hundreds from 0.00 to 3000.00.
      r["LIMITE"] = money(rng.between(0, 30) * 10000);
      r["TRABALHO"] = rng.chance(30) ? companyName(rng) : "";
      r["FONETRAB"] = rng.chance(20) ? phone(rng) : "";
      r["RENDA"] = rng.chance(50) ? money(rng.between(46500, 1500000)) : "";
      r["PAI"] = rng.chance(60) ? personName(rng) : "";
      r["MAE"] = rng.chance(70) ? personName(rng) : "";
      r["CONJUGE"] = rng.chance(40) ? personName(rng) : "";
      r["NATURAL"] = rng.chance(50) ? city(rng) : "";
      r["PROFISSAO"] = profession(rng);
      r["SEXO"] = rng.chance(50) ? "M" : "F";
      // The birth date is a date field; the registration date was kept as text.
      r["NASCIMENTO"] =
          rng.chance(80) ? Date{1940, 1, 1}.plusDays(rng.between(0, 22000)).dbf() : "";
      if (rng.chance(90)) {
        // Some screens stored the moment of registration: the export keeps the date alone.
        r["DATACAD"] = Date{1996, 1, 2}.plusDays(rng.between(0, 4500)).text();
        // About one filled date in five gets a time. The field is 19 wide for this: ten characters
        // of dd/mm/yyyy, a blank and eight of time.
        if (rng.chance(20))
          r["DATACAD"] += " " + timeText(static_cast<int>(rng.between(8 * 3600, 18 * 3600)));
      }
      r["ULTCOMPRA"] = rng.chance(70) ? Date{2007, 1, 2}.plusDays(rng.between(0, 700)).dbf() : "";
      r["VALULTCOMP"] = rng.chance(70) ? money(rng.between(500, 250000)) : "";
      r["SPC"] = logical(rng, 3);
      r["BLOQUEADO"] = rng.chance(95) ? logical(rng, 4) : "";
      r["REFCOM"] = rng.chance(20) ? tradeName(rng) : "";
      r["REFBANC"] = rng.chance(15) ? "BANCO DO BRASIL AG " + digits(rng, 4) : "";
      r["CONVENIO"] = rng.chance(5) ? "PREFEITURA" : "";
      r["VENDEDOR"] = std::to_string(rng.between(1, 12));
      r["DIAVENC"] = rng.chance(60) ? std::to_string(rng.between(1, 28)) : "";
      r["DEBITO"] = money(rng.chance(70) ? 0 : rng.between(100, 200000));
      r["OBS"] = rng.chance(12) ? rng.pick(kNotes) : "";
      r["USUARIO"] = rng.pick(std::vector<std::string>{"ADMIN", "CAIXA1", "MARCIA", "JOÃO"});
      r["INATIVO"] = inactiveMark(rng, i);
    }
    return t;
  }

  Table makeCarriers() {
    Table t(dir_, "TRANSPOR.DBF", kCodePage850,
            {C("NOME", 50), C("PLACA", 12), C("ENDERECO", 50), C("BAIRRO", 30), C("CIDADE", 30),
             C("CGC", 18), C("INSCEST", 18), C("FONE", 15), C("NUMERO", 10), C("EMAIL", 50),
             C("ESTADO", 2), N("CODIGO", 4)});
    t.expectAt(0, "NOME");
    t.expectAt(8, "NUMERO");
    t.expectAt(9, "EMAIL");
    Prng rng = stream(kCarriers);
    for (int i = 0; i < sizes_.carriers; ++i) {
      // With rows asked for there are at least five carriers, so the blank name in row 3 is
      // present, while the mixed-case one in row 5 needs 150 rows. Row 0 has a name for
      // knownCarrier() to stop at.
      std::string name = (i == 3) ? "" : carrierName(rng);
      if (i == 5) name = mixedCase(name);
      // Carriers number 25 at most, so the finished names are kept and no replay is needed.
      carriers_.push_back(name);
      auto r = t.add();
      r["NOME"] = name;
      r["PLACA"] = rng.chance(80) ? plate(rng) : "";
      fillAddress(r, rng, i, "ENDERECO", "NUMERO", "BAIRRO");
      r["CIDADE"] = city(rng);
      r["CGC"] = cnpj(rng);
      r["INSCEST"] = stateRegistration(rng);
      r["FONE"] = phone(rng);
      r["EMAIL"] = rng.chance(50) ? email("frete", rng) : "";
      r["ESTADO"] = state(rng);
      r["CODIGO"] = std::to_string(i + 1);
    }
    return t;
  }

  // ---------------------------------------------------------------- products

  Table makeProducts() {
    Table t(dir_, "ESTOQUE.DBF", kCodePage850, {C("CODIGO", 6),         C("REFERENCIA", 20),
                                                C("DESCRICAO", 50),     C("GRUPO", 40),
                                                C("FORNEC", 40),        N("CODFOR", 5),
                                                C("UNIDADE", 8),        N("PRECO", 12, 2),
                                                N("PRECOPRAZO", 12, 2), N("CUSTO", 12, 2),
                                                N("CUSTOMEDIO", 12, 3), N("MARGEM", 7, 2),
                                                N("SALDO", 12, 3),      N("ESTMINIMO", 10, 3),
                                                N("ESTMAXIMO", 10, 3),  C("LOCALIZ", 10),
                                                D("DATACAD"),           D("ULTCOMPRA"),
                                                D("ULTVENDA"),          N("QTDULTCOMP", 10, 3),
                                                N("PESO", 9, 3),        C("TRIBUTO", 4),
                                                C("ICMS", 3),           N("IPI", 5, 2),
                                                N("COMISSAO", 5, 2),    C("CODBARRAS", 13),
                                                L("BALANCA"),           N("EMBALAGEM", 5),
                                                N("PRECOANT", 12, 2),   D("DATAPRECO"),
                                                C("ORIGEM", 1),         C("INATIVO", 10),
                                                L("PROMOCAO"),          N("PRECOPROM", 12, 2),
                                                N("DESCMAXIMO", 5, 2),  C("USUARIO", 10),
                                                D("DATAALT"),           C("OBS", 40),
                                                C("CLASFISCAL", 10),    C("CST", 3)});
    // The columns whose place in the record is fixed. A field inserted ahead of one of them throws
    // here, before a row is written; the lists beside the document tables do the same job.
    static constexpr std::pair<int, const char*> kRead[] = {
        {0, "CODIGO"},   {1, "REFERENCIA"}, {2, "DESCRICAO"}, {3, "GRUPO"},       {4, "FORNEC"},
        {6, "UNIDADE"},  {7, "PRECO"},      {9, "CUSTO"},     {10, "CUSTOMEDIO"}, {12, "SALDO"},
        {21, "TRIBUTO"}, {22, "ICMS"},      {31, "INATIVO"},  {38, "CLASFISCAL"}};
    for (const auto& [col, name] : kRead) t.expectAt(static_cast<std::size_t>(col), name);

    static const std::vector<std::string> kTaxSituations = {"060", "000", "00",   "f",  "F",
                                                            "60",  "",    "0600", "040"};
    static const std::vector<std::string> kIcms = {"017", "FFF", "fff", ""};

    Prng rng = stream(kProducts);
    productDraws_.reserve(static_cast<std::size_t>(sizes_.products));
    // The codes start between 1 and 20 and rise by 1 to 4 per row, so no two products share one,
    // and gaps appear as in a register that lost some entries.
    int code = static_cast<int>(rng.between(1, 20));
    for (int i = 0; i < sizes_.products; ++i) {
      code += 1 + (rng.chance(25) ? static_cast<int>(rng.between(1, 3)) : 0);
      // Drawn before the state is saved, so the replay does not meet this draw. The first product
      // always has a code, which gives anyProduct() at least one entry to pick.
      const bool blankCode = i > 0 && rng.perMille(15);
      // Must stay directly before drawProduct(): a draw placed between the two would make
      // documents show another description and price than the register.
      const std::uint64_t draws = rng.state();
      const Product p = drawProduct(rng, i, code);

      auto r = t.add();
      if (blankCode) {
        r["CODIGO"] = "";
      } else if (rng.chance(5)) {
        // Pads with blanks in place of zeros: code 42 becomes four blanks and 42, where most rows
        // hold 000042. The code may have at most six digits, or the unsigned subtraction would
        // wrap round to a huge length.
        r["CODIGO"] = std::string(6 - std::to_string(code).size(), ' ') + std::to_string(code);
      } else {
        r["CODIGO"] = zeroPadded(code, 6);
      }
      // Sixty in a hundred are blank. Of the other forty, 70% take the REF- form, which is 28 in a
      // hundred, and the remaining 12 get the number with a slash.
      r["REFERENCIA"] = rng.chance(60)   ? ""
                        : rng.chance(70) ? "REF-" + digits(rng, 4)
                                         : "Nº " + std::to_string(rng.between(1, 999)) + "/" +
                                               std::to_string(rng.between(1, 9));
      r["DESCRICAO"] = p.description;
      r["GRUPO"] = groupReference(rng);
      r["FORNEC"] = supplierReference(rng);
      // Drawn independently of FORNEC, so the code and the name in one row can point to different
      // suppliers.
      r["CODFOR"] = rng.chance(60) ? std::to_string(rng.between(1, sizes_.suppliers)) : "";
      r["UNIDADE"] = p.unit;
      r["PRECO"] = money(p.price);
      r["PRECOPRAZO"] = money(p.price * 105 / 100);
      r["CUSTO"] = money(p.cost);
      // The cost times ten is in thousandths, and up to 0.040 is added or taken away. For costs up
      // to 1.00 the difference is multiplied by zero, which keeps a product without cost from
      // getting a negative average.
      r["CUSTOMEDIO"] = decimal(p.cost * 10 + rng.between(-40, 40) * (p.cost > 100 ? 1 : 0), 3);
      r["MARGEM"] = money(rng.between(2000, 9000));
      // Units sold by measure get thousandths in their stock; the others stay whole. The
      // comparison is exact, so the lower-case "mts" counts as a whole unit.
      const bool fractional = p.unit == "MTS" || p.unit == "MT" || p.unit == "KG" || p.unit == "M";
      std::int64_t stock = rng.between(-5, 400) * 1000 + (fractional ? rng.between(0, 999) : 0);
      // Sets about one product in ten to no stock at all. Before this the balance can be as low as
      // -5, so negative stock occurs too.
      if (rng.chance(10)) stock = 0;
      r["SALDO"] = decimal(stock, 3);
      r["ESTMINIMO"] = rng.chance(50) ? decimal(rng.between(1, 20) * 1000, 3) : "";
      r["ESTMAXIMO"] = rng.chance(30) ? decimal(rng.between(50, 500) * 1000, 3) : "";
      r["LOCALIZ"] = rng.chance(40) ? "PRAT " + std::to_string(rng.between(1, 30)) + "-" +
                                          static_cast<char>('A' + rng.between(0, 5))
                                    : "";
      r["DATACAD"] = Date{2002, 5, 2}.plusDays(rng.between(0, 2000)).dbf();
      r["ULTCOMPRA"] = rng.chance(80) ? Date{2007, 6, 1}.plusDays(rng.between(0, 700)).dbf() : "";
      r["ULTVENDA"] = rng.chance(85) ? Date{2008, 1, 2}.plusDays(rng.between(0, 700)).dbf() : "";
      r["QTDULTCOMP"] = rng.chance(80) ? decimal(rng.between(1, 100) * 1000, 3) : "";
      r["PESO"] = rng.chance(30) ? decimal(rng.between(10, 50000), 3) : "";
      // The weights belong to kTaxSituations by position, nine for nine, and the four on the next
      // line to kIcms. An entry added to one list needs its partner in the other, since the drawn
      // index is used without a check.
      r["TRIBUTO"] = kTaxSituations[rng.weighted({40, 10, 10, 8, 5, 10, 12, 2, 3})];
      r["ICMS"] = kIcms[rng.weighted({60, 25, 3, 12})];
      r["IPI"] = rng.chance(20) ? money(rng.pick(std::vector<std::int64_t>{500, 1000, 1500})) : "";
      r["COMISSAO"] = rng.chance(30) ? money(rng.between(100, 500)) : "";
      r["CODBARRAS"] = rng.chance(60) ? "789" + digits(rng, 10) : "";
      r["BALANCA"] = rng.chance(97) ? logical(rng, 3) : "";
      r["EMBALAGEM"] =
          rng.chance(30) ? std::to_string(rng.pick(std::vector<int>{6, 10, 12, 50, 100})) : "";
      r["PRECOANT"] = rng.chance(50) ? money(p.price * 95 / 100) : "";
      r["DATAPRECO"] = rng.chance(50) ? Date{2008, 1, 2}.plusDays(rng.between(0, 500)).dbf() : "";
      r["ORIGEM"] = rng.chance(90) ? "0" : "2";
      r["INATIVO"] = inactiveMark(rng, i);
      r["PROMOCAO"] = logical(rng, 5);
      r["PRECOPROM"] = rng.chance(5) ? money(p.price * 90 / 100) : "";
      r["DESCMAXIMO"] = rng.chance(40) ? money(rng.between(0, 1000)) : "";
      r["USUARIO"] = rng.pick(std::vector<std::string>{"ADMIN", "ESTOQUE", "MARCIA"});
      r["DATAALT"] = rng.chance(60) ? Date{2008, 1, 2}.plusDays(rng.between(0, 600)).dbf() : "";
      r["OBS"] = rng.chance(8) ? "VENDER SÓ EM CAIXA FECHADA" : "";
      r["CLASFISCAL"] = p.ncm;
      r["CST"] = rng.chance(70) ? "0" + digits(rng, 1) + "0" : "";
      // The code and the row number are saved with the state because neither comes out of the
      // replayed draws: the code was counted up, and the row decides the unit of the first
      // products.
      if (!blankCode) productDraws_.push_back({draws, code, i});
    }
    return t;
  }

  // Makes the same product for the register and, on replay, for a document line. Apart from rng,
  // row and code it reads constant lists only, and it has to stay that way for the two to agree.
  Product drawProduct(Prng& rng, int row, int code) const {
    static const std::vector<std::string> kUnits = {
        "UN", "PC", "pc", "POC", "ºPC", "CJ", "KIT", "MTS", "MT",  "PR", "PAR", "169", "UNIDADES",
        "",   "CX", "KG", "LT",  "M",   "RL", "PÇ",  " PC", "mts", "cj", "Pc.", "pr",  "PE"};
    // One weight for each entry of kUnits, 26 in both. They add up to 915, so UN, with 300, comes
    // up in about a third of the draws.
    static const std::vector<int> kUnitWeights = {300, 90, 40, 20, 20, 30, 25, 30, 25,
                                                  25,  20, 15, 15, 70, 50, 40, 25, 10,
                                                  10,  10, 4,  10, 10, 6,  10, 5};
    static const std::string kRuleUnits[] = {"pc",  "POC", "PE",  "Pc.",     "ºPC", "cj",
                                             "KIT", "mts", "MT",  "pr",      "PAR", "169",
                                             "",    "M",   " PC", "UNIDADES"};
    Product p;
    p.code = code;
    p.description = productDescription(rng);
    // The first products carry every spelling the unit rule knows, whatever the weights.
    p.unit = row < static_cast<int>(std::size(kRuleUnits)) ? kRuleUnits[row]
                                                           : kUnits[rng.weighted(kUnitWeights)];
    // One price in a hundred is zero. The others lie between 0.50 and 15.99, or between 5.00 and
    // 150.99 for the fifth that is multiplied by ten.
    p.price =
        rng.chance(1) ? 0 : rng.between(50, 1500) * (rng.chance(20) ? 10 : 1) + rng.between(0, 99);
    // Between 50% and 75% of the price, with the fraction of a cent dropped. A product without
    // price has no cost either.
    p.cost = p.price * rng.between(50, 75) / 100;
    p.ncm = pickNcm(rng);
    return p;
  }

  std::string pickNcm(Prng& rng) const {
    switch (rng.weighted({60, 12, 3, 25})) {
      case 0:
        return rng.pick(kKnownNcm);
      case 1:
        return rng.pick(kOtherNcm);
      case 2:
        // The fields for it are ten wide, so these ten digits are stored uncut, as are the dotted
        // forms in kOtherNcm.
        return rng.pick(kKnownNcm) + "00";  // ten digits: only the first eight are looked up
      default:
        return "";
    }
  }

  std::string groupReference(Prng& rng) const {
    // Keeps pick() from an empty list, where its draw would divide by zero.
    if (groupRefs_.empty()) return "";
    switch (rng.weighted({85, 5, 7, 3})) {
      case 0:
        return rng.pick(groupRefs_);
      case 1:
        return lowerCase(rng.pick(groupRefs_));  // not found: the groups are stored upper-cased
      case 2:
        return "";
      default:
        // A name that is not in kGroupNames, so about three products in a hundred point to a group
        // that has no row.
        return "DIVERSOS";
    }
  }

  std::string supplierReference(Prng& rng) const {
    // The guard is needed because knownSupplier() must not be called for an empty register.
    if (supplierDraws_.empty()) return "";
    switch (rng.weighted({70, 5, 20, 5})) {
      case 0:
        // The stock field holds 40 characters and the register 60, so a longer supplier name loses
        // its end here when the row is written.
        return knownSupplier(rng);
      case 1:
        return lowerCase(knownSupplier(rng));
      case 2:
        return "";
      default:
        return "FORNECEDOR NÃO CADASTRADO";
    }
  }

  // ---------------------------------------------------------------- fiscal coupons

  Table paymentsTable() const {
    // The header leaves the code page undeclared; the texts are still given in UTF-8 here, as for
    // the other tables.
    Table t(
        dir_, "formpgto.DBF", kNoCodePage,
        {C("DATA", 19),       C("HORA", 8),          C("ECF", 3),          N("COO", 6),
         C("FORMA", 20),      N("VALORPAGO", 12, 2), N("TROCO", 10, 2),    N("PARCELAS", 2),
         D("VENCTO"),         C("OPERADOR", 10),     N("CCF", 6),          N("GNF", 6),
         C("CANCELADO", 1),   C("TIPODOC", 2),       N("SUBTOTAL", 12, 2), N("VALORBRUTO", 12, 2),
         N("CODCLI", 6),      N("DESCONTO", 10, 2),  N("PERCDESC", 5, 2),  N("JURO", 10, 2),
         N("PERCJURO", 5, 2), N("TOTAL", 12, 2),     C("NUMSERIE", 20),    C("CPFCLI", 14),
         C("CLIENTE", 60)});
    static constexpr std::pair<int, const char*> kRead[] = {
        {0, "DATA"},      {3, "COO"},   {4, "FORMA"},  {12, "CANCELADO"},
        {17, "DESCONTO"}, {19, "JURO"}, {21, "TOTAL"}, {24, "CLIENTE"}};
    for (const auto& [col, name] : kRead) t.expectAt(static_cast<std::size_t>(col), name);
    return t;
  }

  Table couponItemsTable() const {
    Table t(dir_, "pafregr5.DBF", kNoCodePage,
            {C("DATA", 19),         C("NUMSERIE", 20),     N("NUMUSU", 2),
             N("CCF", 6),           N("ITEM", 3),          N("COO", 6),
             C("CODTOTAL", 7),      N("ALIQUOTA", 5, 2),   C("CODIGO", 14),
             C("DESCRICAO", 50),    N("QUANTIDADE", 9, 3), C("UNIDADE", 8),
             N("VALORUNIT", 12, 2), N("DESCONTO", 10, 2),  N("ACRESCIMO", 10, 2),
             N("TOTAL", 12, 2),     C("ARREDONDA", 1),     C("CANCELADO", 1),
             N("QTDCANC", 9, 3),    N("VALORCANC", 12, 2)});
    static constexpr std::pair<int, const char*> kRead[] = {
        {0, "DATA"},     {5, "COO"},        {8, "CODIGO"},    {9, "DESCRICAO"}, {10, "QUANTIDADE"},
        {11, "UNIDADE"}, {12, "VALORUNIT"}, {13, "DESCONTO"}, {15, "TOTAL"},    {17, "CANCELADO"}};
    for (const auto& [col, name] : kRead) t.expectAt(static_cast<std::size_t>(col), name);
    return t;
  }

  // Makes one coupon per turn: its number and moment, its items, and then one or two payment rows
  // that share the item sum, the number and the date text. Both tables must be open and empty, and
  // the items are mixed with their neighbours once all of them exist.
  void makeCoupons(Table& payments, Table& items) {
    Prng rng = stream(kCoupons);
    const std::string ecfSerial = "BE0" + digits(rng, 11);
    int number = static_cast<int>(rng.between(1, 3000));
    int year = 0;
    std::size_t ccf = static_cast<std::size_t>(rng.between(1, 900));

    struct ItemRow {
      int coupon;
      std::vector<std::string> values;
    };
    for (int i = 0; i < sizes_.coupons; ++i) {
      const Date date = documentDate(i, sizes_.coupons);
      // Year 0 means that no coupon came before, so the first one keeps the number drawn at the
      // start. Within a year the numbers only rise, by 1 to 4, and are therefore unique in that
      // year; addFaults() depends on this.
      if (date.year != year) {
        // A new printer at the turn of the year started its numbering again, so the same
        // numbers come back under another year.
        if (year != 0) number = static_cast<int>(rng.between(1, 30));
        year = date.year;
      } else {
        number += 1 + (rng.chance(5) ? static_cast<int>(rng.between(1, 3)) : 0);
      }
      // Unlike the coupon number, this counter runs on through the change of year.
      ++ccf;
      const int second = static_cast<int>(rng.between(8 * 3600, 19 * 3600));
      // Items and payments of a coupon get the identical text. With or without the time, the year
      // stands at position 6, where addFaults() reads it.
      const std::string dateText =
          rng.chance(30) ? date.text() + " " + timeText(second) : date.text();

      // Items first: the payment rows carry their sum.
      const int count = static_cast<int>(rng.between(1, 5));
      std::int64_t total = 0;
      for (int k = 0; k < count; ++k) {
        // anyProduct() returns a value; binding it to a const reference keeps it alive until the
        // end of this turn of the loop.
        const Product& p = anyProduct(rng);
        const bool bulk = p.unit == "MTS" || p.unit == "KG" || p.unit == "MT";
        // Measured goods run from 0.250 to 25.000, the rest in whole pieces from 1 to 6.
        const std::int64_t milli = bulk ? rng.between(250, 25000) : rng.between(1, 6) * 1000;
        const std::int64_t discount = rng.chance(10) ? rng.between(1, 200) : 0;
        // A discount can be larger than a cheap line: one piece at 0.50 with 1.20 off is written
        // as 0.00 and not as -0.70.
        const std::int64_t lineValue =
            std::max<std::int64_t>(lineTotal(milli, p.price, 2) - discount, 0);
        static const std::vector<std::string> kFlags = {"N", "S", "n", ""};
        const std::string& flag = kFlags[rng.weighted({92, 4, 2, 2})];
        // Lines marked S or left blank are written but stay out of the coupon's sum; N and n both
        // count. A coupon with no counted line has a total of zero.
        if (flag != "S" && flag != "") total += lineValue;
        auto r = items.add();
        r["DATA"] = dateText;
        r["NUMSERIE"] = ecfSerial;
        r["NUMUSU"] = "1";
        r["CCF"] = std::to_string(ccf);
        r["ITEM"] = std::to_string(k + 1);
        r["COO"] = std::to_string(number);
        r["CODTOTAL"] = rng.chance(70) ? "01T1700" : "F1";
        r["ALIQUOTA"] = rng.chance(70) ? "17.00" : "";
        r["CODIGO"] = zeroPadded(p.code, 6);
        r["DESCRICAO"] = p.description;
        r["QUANTIDADE"] = decimal(milli, 3);
        r["UNIDADE"] = p.unit;
        r["VALORUNIT"] = money(p.price);
        r["DESCONTO"] = money(discount);
        r["ACRESCIMO"] = "0.00";
        r["TOTAL"] = money(lineValue);
        r["ARREDONDA"] = "T";
        r["CANCELADO"] = flag;
        // A cancelled line repeats its whole quantity and value as the cancelled part, so
        // cancellation here is for full lines.
        r["QTDCANC"] = flag == "S" ? decimal(milli, 3) : "";
        r["VALORCANC"] = flag == "S" ? money(lineValue) : "";
      }

      // Held to the item sum, so the amount to pay cannot fall below zero even for a coupon whose
      // lines were cancelled.
      const std::int64_t discount =
          rng.chance(15) ? std::min<std::int64_t>(total, rng.between(1, 500)) : 0;
      const std::int64_t interest = rng.chance(5) ? rng.between(1, 300) : 0;
      const std::int64_t toPay = total - discount + interest;
      std::vector<std::string> forms;
      switch (rng.weighted({72, 15, 10, 2, 1})) {
        case 0:
          forms = {rng.pick(kCashForms)};
          break;
        case 1:
          forms = {rng.pick(kOtherForms)};
          break;
        case 2:
          forms = {rng.pick(kCashForms), rng.pick(kOtherForms)};
          // Half of the mixed payments have the cash row second, so a reader cannot count on
          // finding it first.
          if (rng.chance(50)) std::swap(forms[0], forms[1]);
          break;
        case 3:
          forms = {"DINHEIRO",
                   "DINHEIRO"};  // paid twice in cash: only the first becomes the coupon
          break;
        default:
          forms = {" DINHEIRO"};  // typed with a blank: not taken for cash
      }
      static const std::vector<std::string> kCancel = {"N", "", "S", "s"};
      const std::string cancelled = kCancel[rng.weighted({80, 16, 3, 1})];
      const std::string client = couponClient(rng);
      std::int64_t left = toPay;
      for (std::size_t f = 0; f < forms.size(); ++f) {
        // The last row takes what is left, so the parts add up to the cent: 1001 becomes 500 and
        // 501. A single payment takes it all.
        const std::int64_t paid = f + 1 == forms.size() ? left : left / 2;
        left -= paid;
        auto r = payments.add();
        r["DATA"] = dateText;
        r["HORA"] = timeText(second);
        r["ECF"] = "001";
        r["COO"] = std::to_string(number);
        r["FORMA"] = forms[f];
        r["VALORPAGO"] = money(paid);
        // Only the exact upper-case spelling gets change, so rows with dinheiro or Dinheiro have
        // the field blank.
        r["TROCO"] = forms[f] == "DINHEIRO" && rng.chance(40) ? money(rng.between(1, 5000)) : "";
        // The test stops before the accented letter and matches both card forms. CHEQUE in the
        // next line likewise covers the post-dated kind, due in 30 days.
        r["PARCELAS"] = forms[f].starts_with("CART") ? std::to_string(rng.between(1, 3)) : "";
        r["VENCTO"] = forms[f].starts_with("CHEQUE") ? date.plusDays(30).dbf() : "";
        r["OPERADOR"] = rng.pick(std::vector<std::string>{"CAIXA1", "CAIXA2", "MARCIA"});
        r["CCF"] = std::to_string(ccf);
        r["GNF"] = std::to_string(ccf + 7);
        r["CANCELADO"] = cancelled;
        r["TIPODOC"] = "CF";
        r["SUBTOTAL"] = money(total);
        r["VALORBRUTO"] = money(total + discount);
        r["CODCLI"] = client.empty() ? "" : std::to_string(rng.between(1, sizes_.clients));
        // Without a discount the field is either 0.00 or blank, so a reader meets both ways of
        // saying none.
        r["DESCONTO"] = discount > 0 ? money(discount) : (rng.chance(40) ? "0.00" : "");
        r["PERCDESC"] = discount > 0 ? money(rng.between(100, 1000)) : "";
        r["JURO"] = money(interest);
        r["PERCJURO"] = interest > 0 ? "2.00" : "";
        r["TOTAL"] = money(toPay);
        r["NUMSERIE"] = ecfSerial;
        r["CPFCLI"] = !client.empty() && rng.chance(30) ? cpf(rng) : "";
        r["CLIENTE"] = client;
      }
    }
    // The payments are left in order: the rows of one coupon have to stay together for the search
    // in addFaults().
    shuffleNeighbours(items, rng, "COO");
  }

  std::string couponClient(Prng& rng) const {
    switch (rng.weighted({55, 35, 5, 5})) {
      case 0:
        return "";
      case 1:
        return knownClient(rng);
      case 2:
        return "CONSUMIDOR";
      default:
        return mixedCase(personName(rng));  // typed at the till, in no register
    }
  }

  // Now and then the items of two documents were typed interleaved.
  static void shuffleNeighbours(Table& t, Prng& rng, const char* keyField) {
    // Walks over the rows and looks at the places where one document ends and the next begins;
    // there it swaps the two rows in 3% of the cases. Row 0 stays where it is, because the walk
    // starts at row 1. The table must be complete, since rows added later would not be mixed.
    const std::size_t size = t.size();
    std::string next = size > 1 ? t.row(1)[keyField] : std::string();
    for (std::size_t i = 1; i + 1 < size; ++i) {
      // The key read for the following row becomes this row's key, which saves a second read of
      // the record from the file.
      const std::string key = std::move(next);
      next = t.row(i + 1)[keyField];
      if (key != next && rng.chance(3)) {
        t.swapRows(i, i + 1);
        // Steps past the pair just swapped, so a row moves by one place at most. After a swap at 4
        // the walk goes on at 6, and next has to be read again to hold that row's key.
        ++i;
        if (i + 1 < size) next = t.row(i + 1)[keyField];
      }
    }
  }

  // ---------------------------------------------------------------- purchases

  Table purchasesTable() const {
    Table t(
        dir_, "compras.DBF", kCodePage850,
        {N("NOTA", 6),        C("SERIE", 3),        C("MODELO", 2),        N("CODFOR", 5),
         C("FORNECEDOR", 60), C("CGC", 18),         C("EMISSAO", 19),      N("FRETE", 10, 2),
         N("SEGURO", 10, 2),  N("DESPESAS", 10, 2), C("CFOP", 5),          C("NATUREZA", 30),
         C("TIPOFRETE", 1),   C("TRANSPORT", 50),   C("PLACA", 12),        N("VOLUMES", 5),
         C("ENTRADA", 10),    C("CONDPAGTO", 20),   N("BASEICMS", 12, 2),  N("VALORICMS", 12, 2),
         N("VALORST", 12, 2), N("BASEST", 12, 2),   N("ISENTAS", 12, 2),   N("OUTRAS", 12, 2),
         N("PESO", 10, 3),    N("VALORIPI", 12, 2), N("TOTALNOTA", 12, 2), N("TOTALPROD", 12, 2),
         C("CHAVENFE", 44),   C("USUARIO", 10),     D("DATALANC"),         L("CONTABIL"),
         N("PARCELAS", 2),    D("VENC1"),           C("OBS", 60),          N("LIVRO", 4),
         N("FOLHA", 4),       C("ESPECIE", 5),      C("SITUACAO", 1),      N("DESCONTO", 10, 2)});
    // Here many more columns are fixed than in the registers, and the ones between them are free
    // to change name but not to be added or removed.
    static constexpr std::pair<int, const char*> kRead[] = {
        {0, "NOTA"},      {1, "SERIE"},      {4, "FORNECEDOR"}, {6, "EMISSAO"},
        {7, "FRETE"},     {9, "DESPESAS"},   {13, "TRANSPORT"}, {16, "ENTRADA"},
        {18, "BASEICMS"}, {19, "VALORICMS"}, {20, "VALORST"},   {21, "BASEST"},
        {25, "VALORIPI"}, {26, "TOTALNOTA"}, {27, "TOTALPROD"}, {39, "DESCONTO"}};
    for (const auto& [col, name] : kRead) t.expectAt(static_cast<std::size_t>(col), name);
    return t;
  }

  Table purchaseItemsTable() const {
    Table t(
        dir_, "itens002.DBF", kCodePage850,
        {N("NOTA", 6),         N("CODFOR", 5),         C("CODIGO", 6),         C("DESCRICAO", 50),
         C("UNIDADE", 8),      N("IPI", 5, 2),         N("ICMS", 5, 2),        C("CFOP", 5),
         C("CST", 3),          N("QUANTIDADE", 10, 3), N("VALORUNIT", 13, 4),  N("TOTAL", 12, 2),
         N("MARGEM", 7, 2),    N("PRECOCOMP", 12, 2),  N("PRECOVENDA", 12, 2), D("EMISSAO"),
         C("SERIE", 3),        N("DESCONTO", 10, 2),   N("FRETE", 10, 2),      N("SEGURO", 10, 2),
         N("DESPESAS", 10, 2), N("PESO", 10, 3),       C("LOTE", 10),          D("VALIDADE"),
         C("NCM", 10),         C("ORIGEM", 1),         N("BASEST", 12, 2),     N("MVA", 6, 2),
         N("VALORST", 12, 2)});
    static constexpr std::pair<int, const char*> kRead[] = {
        {0, "NOTA"},       {2, "CODIGO"},     {5, "IPI"},     {6, "ICMS"},
        {9, "QUANTIDADE"}, {10, "VALORUNIT"}, {11, "TOTAL"},  {13, "PRECOCOMP"},
        {17, "DESCONTO"},  {26, "BASEST"},    {28, "VALORST"}};
    for (const auto& [col, name] : kRead) t.expectAt(static_cast<std::size_t>(col), name);
    return t;
  }

  Table payablesTable() const {
    Table t(
        dir_, "pagar.DBF", kCodePage850,
        {C("REFERENCIA", 50), N("CODFOR", 5), C("DOCUMENTO", 10), C("FORNECEDOR", 60), D("EMISSAO"),
         D("VENCIMENTO"), N("VALOR", 12, 2), D("PAGAMENTO"), N("VALORPAGO", 12, 2),
         N("JUROS", 10, 2), N("DESCONTO", 10, 2), C("BANCO", 20), C("CHEQUE", 10), C("OBS", 40)});
    static constexpr std::pair<int, const char*> kRead[] = {
        {0, "REFERENCIA"}, {2, "DOCUMENTO"}, {3, "FORNECEDOR"}, {4, "EMISSAO"},
        {5, "VENCIMENTO"}, {6, "VALOR"},     {7, "PAGAMENTO"},  {8, "VALORPAGO"}};
    for (const auto& [col, name] : kRead) t.expectAt(static_cast<std::size_t>(col), name);
    return t;
  }

  // A purchase's supplier as the invoice clerk typed it, and whether the payables lookup (upper
  // case, then the first 12 characters) finds it in the register.
  std::pair<std::string, bool> purchaseSupplier(Prng& rng) const {
    // The flag is true for 92 in 100 draws. For the others makePurchases() writes no payables,
    // because their supplier could not be found again.
    switch (rng.weighted({80, 7, 5, 5, 3})) {
      case 0:
        return {knownSupplier(rng), true};
      case 1:
        return {lowerCase(knownSupplier(rng)), true};
      case 2: {
        std::string name = knownSupplier(rng);
        if (charCount(name) < 14) return {name, true};
        // COMERCIAL D'ÁVILA & FILHOS LTDA becomes COMERCIAL D'ÁLTDA, which still agrees in its
        // first 12 characters. A name of fewer than 14 characters is returned as it is. Characters
        // are counted, not bytes, so an accented letter is not split.
        return {firstChars(name, 13) + "LTDA", true};  // same first 12 characters
      }
      case 3:
        return {"VENDEDOR AVULSO", false};
      default:
        return {"", false};
    }
  }

  std::string carrierReference(Prng& rng, int percentKnown) const {
    // One draw decides among three outcomes. With 40 as percentKnown, 0 to 39 names a carrier of
    // the register, 40 to 47 gives one of the free texts and 48 to 99 leaves the field blank.
    const auto r = rng.between(0, 99);
    if (r < percentKnown && !carriers_.empty()) return knownCarrier(rng);
    if (r < percentKnown + 8)
      return rng.pick(std::vector<std::string>{"O MESMO", "NOSSO CARRO", "CLIENTE RETIRA"});
    return "";
  }

  // For each invoice it settles number and supplier, writes the items while adding up their
  // values, then writes the invoice with the totals built on that sum, and last its payables. The
  // number and date reach all three tables; supplier codes are drawn separately in each.
  void makePurchases(Table& purchases, Table& items, Table& payables) {
    Prng rng = stream(kPurchases);
    std::vector<int> used;  // the numbers so far, one of which comes back now and then
    used.reserve(static_cast<std::size_t>(sizes_.purchases));
    for (int i = 0; i < sizes_.purchases; ++i) {
      const Date issued = documentDate(i, sizes_.purchases);
      int nota = static_cast<int>(rng.between(100, 989999));
      // The fresh number is drawn first and then replaced in about one case in fifty. A reused
      // number is stored in the list again, so it becomes a little more likely to return.
      if (!used.empty() && rng.chance(2)) nota = rng.pick(used);  // two suppliers, one number
      const bool noNumber = rng.chance(3);
      used.push_back(nota);
      auto [supplier, findable] = purchaseSupplier(rng);
      // An invoice without a supplier name still gets its own row below, but no payables, and no
      // items unless its number is missing too.
      const bool exported = !blankName(supplier);

      // Items.
      const int count = static_cast<int>(rng.between(1, 5));
      std::int64_t products = 0;
      const std::string serie =
          rng.pick(std::vector<std::string>{"1", "1", "1", "1", "001", "", "", "2", "1", "1"});
      for (int k = 0; k < count; ++k) {
        const Product& p = anyProduct(rng);
        const std::int64_t milli = rng.between(1, 48) * (rng.chance(20) ? 500 : 1000);
        // Cost in cents times 100 is in ten-thousandths, and up to 0.0099 is added: 1234 cents
        // with 57 added becomes 123457, written as 12.3457.
        const std::int64_t unit = p.cost * 100 + rng.between(0, 99);  // four decimals
        const std::int64_t lineValue = lineTotal(milli, unit, 4);
        // Added before the line may be skipped, so the invoice total covers goods whose item rows
        // are not in the file.
        products += lineValue;
        // Items of an invoice without a supplier were never typed; those of an invoice
        // without a number are in the file and passed over.
        if (!exported && !noNumber) continue;
        auto r = items.add();
        r["NOTA"] = noNumber ? "" : std::to_string(nota);
        r["CODFOR"] = std::to_string(rng.between(1, sizes_.suppliers));
        r["CODIGO"] = rng.perMille(985) ? zeroPadded(p.code, 6) : "";
        r["DESCRICAO"] = p.description;
        r["UNIDADE"] = p.unit;
        r["IPI"] =
            rng.chance(40) ? money(rng.pick(std::vector<std::int64_t>{500, 1000, 1500})) : "";
        r["ICMS"] =
            rng.chance(80) ? money(rng.pick(std::vector<std::int64_t>{1700, 1200, 700})) : "";
        r["CFOP"] = rng.chance(80) ? "1102" : "2102";
        r["CST"] = "000";
        r["QUANTIDADE"] = decimal(milli, 3);
        r["VALORUNIT"] = decimal(unit, 4);
        r["TOTAL"] = money(lineValue);
        r["MARGEM"] = money(rng.between(2000, 8000));
        r["PRECOCOMP"] = rng.chance(70) ? money(p.cost) : "";
        r["PRECOVENDA"] = money(p.price);
        r["EMISSAO"] = issued.dbf();
        r["SERIE"] = serie;
        r["DESCONTO"] = rng.chance(20) ? money(rng.between(0, 500)) : "";
        r["FRETE"] = "";
        r["SEGURO"] = "";
        r["DESPESAS"] = "";
        r["PESO"] = rng.chance(20) ? decimal(rng.between(100, 90000), 3) : "";
        r["LOTE"] = rng.chance(10) ? "L" + digits(rng, 5) : "";
        r["VALIDADE"] = rng.chance(10) ? issued.plusDays(365).dbf() : "";
        r["NCM"] = p.ncm;
        r["ORIGEM"] = "0";
        if (rng.chance(15)) {
          const std::int64_t base = lineValue * rng.between(130, 170) / 100;
          r["BASEST"] = money(base);
          r["MVA"] = money(rng.between(3000, 7000));
          // The tax on the raised base less the tax on the line itself. A line of 100.00 with a
          // base of 140.00 gives 23.80 - 17.00 = 6.80. One row in ten says 0.00 although a base is
          // present.
          r["VALORST"] =
              rng.chance(90) ? money(percentOf(base, 17) - percentOf(lineValue, 17)) : "0.00";
        } else {
          r["BASEST"] = "";
          r["MVA"] = "";
          r["VALORST"] = rng.chance(5) ? money(rng.between(1, 900)) : "";  // left without its base
        }
      }

      const std::int64_t freight = rng.chance(50) ? rng.between(500, 30000) : 0;
      const std::int64_t expenses = rng.chance(30) ? rng.between(100, 5000) : 0;
      const std::int64_t discount = rng.chance(20) ? rng.between(100, 3000) : 0;
      const std::int64_t ipi = rng.chance(30) ? percentOf(products, 10) : 0;
      // 0 writes base and value, 1 leaves both blank, 2 writes the base without a value.
      const int icmsKind = static_cast<int>(rng.weighted({70, 25, 5}));
      const bool st = rng.chance(15);
      // A fixed 40% on top of the goods, while the items draw their own bases. The invoice's
      // figures are therefore not the sum of its lines' tax fields.
      const std::int64_t stBase = products * 14 / 10;
      const std::int64_t stValue = percentOf(stBase, 17) - percentOf(products, 17);
      const std::int64_t total =
          products + ipi + (st ? stValue : 0) + freight + expenses - discount;

      auto r = purchases.add();
      r["NOTA"] = noNumber ? "" : std::to_string(nota);
      r["SERIE"] = serie;
      r["MODELO"] = rng.chance(70) ? "01" : "55";
      r["CODFOR"] = std::to_string(rng.between(1, sizes_.suppliers));
      r["FORNECEDOR"] = supplier;
      r["CGC"] = cnpj(rng);
      const int second = static_cast<int>(rng.between(0, 86399));
      // About 2 in 100 have no issue date, and a quarter of the others carry a time after it. The
      // item and payable rows of the same invoice keep their date in any case.
      r["EMISSAO"] = rng.chance(2)    ? ""
                     : rng.chance(25) ? issued.text() + " " + timeText(second)
                                      : issued.text();
      r["FRETE"] = freight > 0 ? money(freight) : (rng.chance(30) ? "0.00" : "");
      r["SEGURO"] = "";
      r["DESPESAS"] = expenses > 0 ? money(expenses) : "";
      r["CFOP"] = "1102";
      r["NATUREZA"] = "COMPRA PARA COMERCIALIZAÇÃO";
      r["TIPOFRETE"] = rng.chance(70) ? "1" : "2";
      r["TRANSPORT"] = carrierReference(rng, 40);
      r["PLACA"] = rng.chance(20) ? plate(rng) : "";
      r["VOLUMES"] = std::to_string(rng.between(1, 40));
      r["ENTRADA"] = rng.chance(40) ? "" : issued.plusDays(rng.between(0, 6)).text();
      r["CONDPAGTO"] =
          rng.pick(std::vector<std::string>{"30/60/90", "À VISTA", "28 DDL", "30 DIAS"});
      if (icmsKind == 0) {
        r["BASEICMS"] = money(products);
        r["VALORICMS"] = money(percentOf(products, rng.chance(80) ? 17 : 12));
      } else if (icmsKind == 1) {
        r["BASEICMS"] = "";
        r["VALORICMS"] = "";
      } else {
        r["BASEICMS"] = money(products);  // no value: the base is not read
        r["VALORICMS"] = "";
      }
      r["VALORST"] = st ? money(stValue) : "";
      r["BASEST"] = st ? money(stBase) : "";
      r["ISENTAS"] = rng.chance(10) ? money(rng.between(100, 5000)) : "";
      r["OUTRAS"] = "";
      r["PESO"] = rng.chance(40) ? decimal(rng.between(1000, 900000), 3) : "";
      r["VALORIPI"] = ipi > 0 ? money(ipi) : "";
      r["TOTALNOTA"] = money(total);
      r["TOTALPROD"] = money(products);
      // Reads back the MODELO set a few lines above, so that field must be filled first. Two fixed
      // digits and 42 drawn ones fill the 44 characters.
      r["CHAVENFE"] = r["MODELO"] == "55" ? "52" + digits(rng, 42) : "";
      r["USUARIO"] = rng.pick(std::vector<std::string>{"ADMIN", "ESTOQUE"});
      r["DATALANC"] = issued.plusDays(rng.between(0, 10)).dbf();
      r["CONTABIL"] = logical(rng, 50);
      const int installments = static_cast<int>(rng.between(1, 4));
      r["PARCELAS"] = std::to_string(installments);
      r["VENC1"] = issued.plusDays(30).dbf();
      r["OBS"] = rng.chance(10) ? "MERCADORIA CONFERIDA POR JOÃO" : "";
      r["LIVRO"] = std::to_string(rng.between(1, 9));
      r["FOLHA"] = std::to_string(rng.between(1, 300));
      r["ESPECIE"] = "NF";
      r["SITUACAO"] = "N";
      r["DESCONTO"] = discount > 0 ? money(discount) : "";

      // Payables need a number for their document text and a supplier that the lookup finds. Of
      // the invoices that have both, about 70% get them.
      if (exported && !noNumber && findable && rng.chance(70)) {
        addPayables(payables, rng, nota, supplier, issued, total, installments);
      }
    }
    shuffleNeighbours(items, rng, "NOTA");
  }

  void addPayables(Table& payables, Prng& rng, int nota, const std::string& supplier,
                   const Date& issued, std::int64_t total, int installments) {
    // Form 2 has no instalment letter to tell rows apart, so it is written as one payment whatever
    // the invoice's PARCELAS says.
    const int form = static_cast<int>(rng.weighted({85, 10, 5}));
    if (form == 2) installments = 1;
    std::int64_t left = total;
    for (int k = 1; k <= installments; ++k) {
      // The last instalment takes the remainder, so the rows add up to the invoice: 10000 cents in
      // three parts give 3333, 3333 and 3334.
      const std::int64_t value = k == installments ? left : total / installments;
      left -= value;
      std::string document;
      // For invoice 1234 and the second instalment the forms give 001234B and N001234B; the third
      // form gives 0012341. With at most four instalments the letters run from A to D, and the
      // longest form has eight of the field's ten characters.
      if (form == 0) {
        document = zeroPadded(nota, 6) + static_cast<char>('A' + k - 1);
      } else if (form == 1) {
        document = "N" + zeroPadded(nota, 6) + static_cast<char>('A' + k - 1);
      } else {
        document = zeroPadded(nota, 6) + "1";
      }
      const Date due = issued.plusDays(30 * k);
      // Due dates from 1 October 2009 on are still open, which leaves the newest invoices unpaid.
      // Of the earlier ones 85% are paid, and one in twenty of those by half.
      const bool paid = due.days() < Date{2009, 10, 1}.days() && rng.chance(85);
      const bool partial = paid && rng.chance(5);
      auto r = payables.add();
      r["REFERENCIA"] = rng.chance(70) ? "NF " + zeroPadded(nota, 6) + " PARC " +
                                             std::to_string(k) + "/" + std::to_string(installments)
                                       : "COMPRA DE MERCADORIAS";
      r["CODFOR"] = std::to_string(rng.between(1, sizes_.suppliers));
      r["DOCUMENTO"] = rng.perMille(992) ? document : "";
      r["FORNECEDOR"] = supplier;
      r["EMISSAO"] = issued.dbf();
      r["VENCIMENTO"] = due.dbf();
      r["VALOR"] = money(value);
      // Between three days early and five days late.
      r["PAGAMENTO"] = paid ? due.plusDays(rng.between(-3, 5)).dbf() : "";
      // An open instalment holds 0.00 here while its payment date is blank, so the two fields
      // express not paid differently.
      r["VALORPAGO"] = money(paid ? (partial ? value / 2 : value) : 0);
      r["JUROS"] = paid && rng.chance(10) ? money(rng.between(10, 900)) : "";
      r["DESCONTO"] = "";
      r["BANCO"] =
          paid ? rng.pick(std::vector<std::string>{"CAIXA", "BANCO DO BRASIL", "ITAÚ", "BRADESCO"})
               : "";
      r["CHEQUE"] = paid && rng.chance(30) ? digits(rng, 6) : "";
      r["OBS"] = "";
      if (rng.chance(2)) payables.duplicateLast();  // typed twice: the second copy is dropped
    }
  }

  // ---------------------------------------------------------------- sales

  Table salesTable() const {
    Table t(
        dir_, "vendas.DBF", kCodePage850,
        {C("NOTA", 7),         C("MODELO", 2),        N("CODCLI", 6),        C("CLIENTE", 60),
         C("CGCCPF", 18),      D("EMISSAO"),          N("FRETE", 10, 2),     N("SEGURO", 10, 2),
         N("DESPESAS", 10, 2), N("VOLUMES", 6),       C("ESPECIE", 20),      C("MARCA", 20),
         C("TRANSPORT", 50),   C("PLACA", 12),        C("UFPLACA", 2),       D("SAIDA"),
         C("HORASAIDA", 8),    N("BASEICMS", 12, 2),  N("ALIQICMS", 5, 2),   N("VALORICMS", 12, 2),
         N("VALORST", 12, 2),  N("BASEST", 12, 2),    C("CFOP", 5),          C("NATUREZA", 30),
         N("VALORIPI", 12, 2), N("TOTALNOTA", 12, 2), N("TOTALPROD", 12, 2), C("OBS", 120),
         N("VENDEDOR", 3),     C("CONDPAGTO", 20),    N("PESOBRUTO", 10, 3), N("PESOLIQ", 10, 3),
         C("TIPO", 1),         C("USUARIO", 10)});
    // The note number is text of seven characters here, six digits and the series, while the nfe
    // table keeps number and series in separate fields.
    static constexpr std::pair<int, const char*> kRead[] = {
        {0, "NOTA"},      {3, "CLIENTE"},    {5, "EMISSAO"},    {6, "FRETE"},    {7, "SEGURO"},
        {8, "DESPESAS"},  {9, "VOLUMES"},    {10, "ESPECIE"},   {11, "MARCA"},   {12, "TRANSPORT"},
        {15, "SAIDA"},    {17, "BASEICMS"},  {19, "VALORICMS"}, {20, "VALORST"}, {21, "BASEST"},
        {24, "VALORIPI"}, {25, "TOTALNOTA"}, {26, "TOTALPROD"}, {27, "OBS"},     {32, "TIPO"}};
    for (const auto& [col, name] : kRead) t.expectAt(static_cast<std::size_t>(col), name);
    return t;
  }

  Table salesItemsTable() const {
    Table t(
        dir_, "itens001.DBF", kCodePage850,
        {C("NOTA", 7),           C("CODIGO", 6),        C("DESCRICAO", 50),   C("NCM", 10),
         N("IPI", 5, 2),         N("ICMS", 5, 2),       C("CST", 3),          C("UNIDADE", 8),
         N("QUANTIDADE", 10, 3), N("VALORUNIT", 12, 2), N("TOTAL", 12, 2),    N("DESCONTO", 10, 2),
         N("CUSTO", 12, 2),      C("CFOP", 5),          N("VENDEDOR", 3),     N("COMISSAO", 5, 2),
         D("EMISSAO"),           N("CODCLI", 6),        N("BASEICMS", 12, 2), N("VALORICMS", 12, 2),
         N("VALORIPI", 12, 2),   N("PESO", 10, 3),      C("LOTE", 10),        C("ORIGEM", 1),
         L("DEVOLVIDO"),         C("SITUACAO", 1),      N("MVA", 6, 2),       N("ALIQST", 5, 2),
         N("REDBASEST", 5, 2),   N("BASEST", 12, 2),    N("ICMSPROP", 12, 2), N("VALORST", 12, 2)});
    static constexpr std::pair<int, const char*> kRead[] = {
        {0, "NOTA"},      {1, "CODIGO"},     {2, "DESCRICAO"}, {4, "IPI"},     {5, "ICMS"},
        {7, "UNIDADE"},   {8, "QUANTIDADE"}, {9, "VALORUNIT"}, {10, "TOTAL"},  {12, "CUSTO"},
        {25, "SITUACAO"}, {27, "ALIQST"},    {29, "BASEST"},   {31, "VALORST"}};
    for (const auto& [col, name] : kRead) t.expectAt(static_cast<std::size_t>(col), name);
    return t;
  }

  Table nfeTable() const {
    Table t(dir_, "nfe.DBF", kCodePage850,
            {N("NOTA", 9), C("SERIE", 3), C("MODELO", 2), D("EMISSAO"), C("STATUS", 20),
             C("RECIBO", 15), C("PROTOCOLO", 15), C("CHAVE", 47), N("LOTE", 9), D("DATAAUTORI")});
    static constexpr std::pair<int, const char*> kRead[] = {
        {0, "NOTA"}, {1, "SERIE"}, {5, "RECIBO"}, {6, "PROTOCOLO"}, {7, "CHAVE"}};
    for (const auto& [col, name] : kRead) t.expectAt(static_cast<std::size_t>(col), name);
    return t;
  }

  // Writes each invoice's items first to get their sum, then the invoice, then in most cases its
  // electronic record. number, series and date tie the three together; the items and the invoice
  // use the joined key, the electronic record the two parts.
  void makeSales(Table& sales, Table& items, Table& nfe) {
    Prng rng = stream(kSales);
    const int start = static_cast<int>(rng.between(1, 400));
    // Both series count up from the same start, so the same number can exist in each and only the
    // series digit tells the two invoices apart.
    int next1 = start;
    int next2 = start;  // the second series began later at the same number
    static const std::vector<std::string> kKinds = {"S", "X", "E", "", "s", "x", "D"};
    static const std::vector<std::string> kNotes = {
        "ENTREGAR NO PERÍODO DA MANHÃ",
        "REF. PEDIDO Nº 123",
        "CLIENTE D'ÁVILA RETIRA NA LOJA",
        "DEVOLUÇÃO PARCIAL DA NF 001234",
        "Obs.: mercadoria sujeita a conferência",
        "ICMS RECOLHIDO POR SUBSTITUIÇÃO TRIBUTÁRIA CONF. DECRETO 4.852/97 - \"ART. 35\""};
    for (int i = 0; i < sizes_.sales; ++i) {
      const Date issued = documentDate(i, sizes_.sales);
      const bool second = rng.chance(4);
      const int number = second ? next2++ : next1++;
      // Number 123 gives 0001231 in the first series and 0001232 in the second.
      const std::string key = zeroPadded(number, 6) + (second ? "2" : "1");
      // The kind decides the other party: S and X name a client, the remaining ones a supplier.
      // The comparison is exact, so the lower-case s and x take the supplier branch and its
      // operation code too.
      const std::string kind = kKinds[rng.weighted({78, 5, 7, 5, 2, 1, 2})];
      std::string party;
      if (kind == "S") {
        // Of the S invoices 85% name a registered client; the rest are split evenly between the
        // general text and a blank.
        party = rng.chance(85) ? knownClient(rng) : (rng.chance(50) ? "CONSUMIDOR FINAL" : "");
      } else if (kind == "X") {
        party = knownClient(rng);
      } else {
        party = rng.chance(85) ? knownSupplier(rng) : "FORNECEDOR NÃO CADASTRADO";
      }
      // About 3 in 100 are drawn as not issued. They keep their items and product total, but
      // TOTALNOTA and the items' SITUACAO stay blank and no electronic record is made.
      const bool exported = rng.perMille(970);  // the others were never issued: no total

      const int count = static_cast<int>(rng.between(1, 5));
      std::int64_t products = 0;
      for (int k = 0; k < count; ++k) {
        const Product& p = anyProduct(rng);
        const std::int64_t milli = rng.between(1, 20) * 1000;
        const std::int64_t lineValue = lineTotal(milli, p.price, 2);
        products += lineValue;
        auto r = items.add();
        r["NOTA"] = key;
        r["CODIGO"] = zeroPadded(p.code, 6);
        r["DESCRICAO"] = p.description;
        r["NCM"] = p.ncm;
        r["IPI"] = rng.chance(20) ? money(rng.pick(std::vector<std::int64_t>{500, 1000})) : "";
        r["ICMS"] =
            rng.chance(75) ? money(rng.pick(std::vector<std::int64_t>{1700, 1200, 700})) : "";
        r["CST"] = "000";
        r["UNIDADE"] = p.unit;
        r["QUANTIDADE"] = decimal(milli, 3);
        r["VALORUNIT"] = money(p.price);
        r["TOTAL"] = money(lineValue);
        r["DESCONTO"] = rng.chance(10) ? money(rng.between(1, 300)) : "";
        r["CUSTO"] = money(p.cost);
        r["CFOP"] = kind == "S" || kind == "X" ? "5102" : "5202";
        r["VENDEDOR"] = std::to_string(rng.between(1, 12));
        r["COMISSAO"] = rng.chance(40) ? "2.00" : "";
        r["EMISSAO"] = issued.dbf();
        r["CODCLI"] = std::to_string(rng.between(1, std::max(sizes_.clients, 1)));
        r["BASEICMS"] = "";
        r["VALORICMS"] = "";
        r["VALORIPI"] = "";
        r["PESO"] = "";
        r["LOTE"] = "";
        r["ORIGEM"] = "0";
        r["DEVOLVIDO"] = logical(rng, 2);
        // Even an issued invoice has about one item in a hundred without its mark, so the mark can
        // differ within one note.
        r["SITUACAO"] = exported && rng.perMille(990) ? "F" : "";
        if (rng.chance(10)) {
          // Matches the fixed 40.00 and 17.00 below: a line of 100.00 has a base of 140.00, 17.00
          // already borne, and 23.80 - 17.00 = 6.80 as the remaining value.
          const std::int64_t base = lineValue * 14 / 10;
          r["MVA"] = "40.00";
          r["ALIQST"] = "17.00";
          r["REDBASEST"] = "";
          r["BASEST"] = money(base);
          r["ICMSPROP"] = money(percentOf(lineValue, 17));
          r["VALORST"] = money(percentOf(base, 17) - percentOf(lineValue, 17));
        } else {
          r["MVA"] = "";
          r["ALIQST"] = "";
          r["REDBASEST"] = "";
          r["BASEST"] = rng.chance(5) ? money(lineValue) : "";  // no rate: not read
          r["ICMSPROP"] = "";
          r["VALORST"] = "";
        }
      }

      auto r = sales.add();
      r["NOTA"] = key;
      r["MODELO"] = "55";
      r["CODCLI"] = std::to_string(rng.between(1, std::max(sizes_.clients, 1)));
      r["CLIENTE"] = party;
      r["CGCCPF"] = rng.chance(70) ? cpf(rng) : cnpj(rng);
      r["EMISSAO"] = issued.dbf();
      const std::int64_t freight = rng.chance(20) ? rng.between(1000, 20000) : 0;
      const std::int64_t insurance = rng.chance(3) ? rng.between(100, 2000) : 0;
      const std::int64_t expenses = rng.chance(5) ? rng.between(100, 2000) : 0;
      r["FRETE"] = money(freight);
      r["SEGURO"] = money(insurance);
      r["DESPESAS"] = money(expenses);
      r["VOLUMES"] = std::to_string(rng.between(1, 20));
      r["ESPECIE"] =
          rng.pick(std::vector<std::string>{"CAIXA", "VOLUMES", "FARDO", "PEÇA", "", ""});
      r["MARCA"] = rng.chance(20) ? "PRÓPRIA" : "";
      r["TRANSPORT"] = carrierReference(rng, 30);
      r["PLACA"] = rng.chance(20) ? plate(rng) : "";
      r["UFPLACA"] = rng.chance(20) ? state(rng) : "";
      r["SAIDA"] = rng.chance(90) ? issued.plusDays(rng.chance(80) ? 0 : 1).dbf() : "";
      r["HORASAIDA"] =
          rng.chance(60) ? timeText(static_cast<int>(rng.between(8 * 3600, 18 * 3600))) : "";
      // Stays zero unless the first case is drawn. The substitution value further down takes it
      // off: goods of 100.00 give 23.80 - 17.00 = 6.80 there, and the full 23.80 in the other
      // three cases.
      std::int64_t icmsValue = 0;
      switch (rng.weighted({72, 3, 20, 5})) {
        case 0:
          r["BASEICMS"] = money(products);
          r["ALIQICMS"] = "17.00";
          icmsValue = percentOf(products, 17);
          r["VALORICMS"] = money(icmsValue);
          break;
        case 1:
          r["BASEICMS"] = "0.00";  // base zero: no rate is worked out
          r["ALIQICMS"] = "";
          r["VALORICMS"] = "0.00";
          break;
        case 2:
          r["BASEICMS"] = "";
          r["ALIQICMS"] = "";
          r["VALORICMS"] = "";
          break;
        default:
          r["BASEICMS"] = "";  // a value without its base: the block is not read
          r["ALIQICMS"] = "";
          r["VALORICMS"] = money(percentOf(products, 12));
      }
      const bool st = rng.chance(10);
      const std::int64_t stBase = products * 14 / 10;
      r["VALORST"] = st ? money(percentOf(stBase, 17) - icmsValue) : "";
      r["BASEST"] = st ? money(stBase) : "";
      r["CFOP"] = kind == "S" || kind == "X" ? "5102" : "5202";
      r["NATUREZA"] = kind == "S" || kind == "X" ? "VENDA DE MERCADORIA" : "DEVOLUÇÃO DE COMPRA";
      const std::int64_t ipi = rng.chance(20) ? percentOf(products, 5) : 0;
      r["VALORIPI"] = ipi > 0 ? money(ipi) : "";
      const std::int64_t total = products + ipi + freight + insurance + expenses;
      r["TOTALNOTA"] = exported ? money(total) : "";
      r["TOTALPROD"] = money(products);
      r["OBS"] = rng.chance(30) ? rng.pick(kNotes) : "";
      r["VENDEDOR"] = std::to_string(rng.between(1, 12));
      r["CONDPAGTO"] = rng.pick(std::vector<std::string>{"À VISTA", "30 DIAS", "30/60", ""});
      r["PESOBRUTO"] = rng.chance(50) ? decimal(rng.between(100, 500000), 3) : "";
      r["PESOLIQ"] = "";
      r["TIPO"] = kind;
      r["USUARIO"] = rng.pick(std::vector<std::string>{"ADMIN", "FATURA"});

      // Invoices of kind X get a record half as often as the others, and theirs is marked as
      // cancelled. The last condition leaves about a tenth of the rest without one.
      if (exported && (kind != "X" || rng.chance(50)) && rng.chance(90)) {
        addNfe(nfe, rng, number, second ? "2" : "1", issued, kind == "X", false);
      }
    }
    if (sizes_.sales > 0) {
      // As it is well formed, this row also makes sure that the table has a record with both
      // series and key, which addFaults() looks for.
      addNfe(nfe, rng, 999000 + static_cast<int>(rng.between(0, 999)), "1", documentDate(0, 1),
             false, true);  // an invoice this shop never issued: passed over
    }
    shuffleNeighbours(items, rng, "NOTA");
  }

  void addNfe(Table& nfe, Prng& rng, int number, const std::string& serie, const Date& issued,
              bool cancelled, bool wellFormed) {
    // Two digits each for prefix, year and month, 14 fixed ones, 2 for the model, 3 for the
    // series, 9 for the number, then 1, 8 and 1: 44 in all. With NFe in front it fills the 47
    // characters of CHAVE. The last digit is drawn and not worked out from the others.
    const std::string key = "52" + zeroPadded(issued.year % 100, 2) + zeroPadded(issued.month, 2) +
                            "07123456000190" + "55" + zeroPadded(serie == "2" ? 2 : 1, 3) +
                            zeroPadded(number, 9) + "1" + digits(rng, 8) + digits(rng, 1);
    auto r = nfe.add();
    r["NOTA"] = std::to_string(number);
    // Shape 1 writes the series as 001 or 002, shape 2 leaves it blank, shape 3 leaves the key
    // blank, and 0 is the plain form. A well-formed record takes no draw for this.
    const auto shape = wellFormed ? 0 : rng.weighted({90, 5, 3, 2});
    r["SERIE"] = shape == 2 ? "" : (shape == 1 ? zeroPadded(serie == "2" ? 2 : 1, 3) : serie);
    r["MODELO"] = "55";
    r["EMISSAO"] = issued.dbf();
    r["STATUS"] = cancelled ? "CANCELADA" : "AUTORIZADA";
    r["RECIBO"] = "52" + digits(rng, 13);
    r["PROTOCOLO"] = "152" + digits(rng, 12);
    r["CHAVE"] = shape == 3 ? "" : "NFe" + key;
    r["LOTE"] = std::to_string(rng.between(1, 90000));
    r["DATAAUTORI"] = issued.dbf();
    if (rng.chance(2)) nfe.duplicateLast();  // sent again: the last record decides
  }

  // ---------------------------------------------------------------- options

  // Rows that sit at about four fifths of a file.
  static std::size_t nearEnd(const Table& t) { return t.size() * 4 / 5; }

  static void addOddIcmsCodes(Table& products) {
    // With three or more products the two rows differ: 3 gives rows 1 and 2, 200 gives rows 66 and
    // 133. In practice the guard is for the empty table, since a run with rows has at least five
    // products.
    if (products.size() < 3) return;
    products.row(products.size() / 3).set("ICMS", "012");
    products.row(products.size() * 2 / 3).set("ICMS", "18");
  }

  // One row per document file that stops its export; the registers of groups, suppliers and
  // carriers have no conversion that can fail.
  static void addFaults(Table& products, Table& clients, Table& payments, Table& couponItems,
                        Table& purchases, Table& purchaseItems, Table& sales, Table& nfe,
                        Table& salesItems, Table& payables) {
    // Looks from the given row to the end and then once more from the beginning, so a suitable row
    // in the first part is found when the last part has none. Finding nothing throws, because a
    // run asked for faults must not end without them.
    auto firstFrom = [](Table& t, std::size_t from, auto accept) -> Table::Stored {
      for (std::size_t i = from; i < t.size(); ++i) {
        if (auto r = t.row(i); accept(r)) return r;
      }
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (auto r = t.row(i); accept(r)) return r;
      }
      throw std::logic_error(t.fileName() + ": sem linha para o defeito");
    };
    // Makes a test for a field that is not blank. The pointer is captured as it is, so field has
    // to be a string literal or something that lives as long.
    auto filled = [](const char* field) {
      return [field](const Table::Stored& r) { return !r[field].empty(); };
    };
    if (products.size() > 0) {
      auto code = firstFrom(products, nearEnd(products), filled("CODIGO"));
      std::string text = code["CODIGO"];
      // Replaces the first character that is not a blank and keeps any padding: 000165 becomes
      // O00165, and four blanks with 42 become four blanks with O2. The filled test guarantees
      // that there is such a character.
      text.replace(text.find_first_not_of(' '), 1, "O");  // letter O typed for a zero
      code.set("CODIGO", text);
      // Starts a tenth of the table later, with 200 products at row 180 instead of 160, so the
      // price fault normally falls on another row than the code fault.
      firstFrom(products, nearEnd(products) + products.size() / 10, filled("CODIGO"))
          .set("PRECO", "");
    }
    if (clients.size() > 0) {
      // The thirty-first of February has the shape of a date but is not one, so it fails on
      // conversion and not on its form. DATACAD can take it because it is a text field.
      firstFrom(clients, nearEnd(clients), filled("NOME")).set("DATACAD", "31/02/1980");
    }
    if (payments.size() > 0) {
      // The first cash row of its coupon: a later one is passed over before it is converted. A
      // coupon's rows lie together and no other coupon of the year has its number, so the
      // coupon seen last is the only one to remember.
      std::string coupon;
      // The table's size stands for none chosen yet and ends the loop as soon as a row is picked.
      // The search starts at row 0 although the choice is made in the last fifth, because it must
      // know which coupon's cash row it has already passed.
      std::size_t chosen = payments.size();
      for (std::size_t i = 0; i < payments.size() && chosen == payments.size(); ++i) {
        auto r = payments.row(i);
        if (upperAscii(r["FORMA"]) != "DINHEIRO") continue;
        // The year has to be part of the key, since the numbers start over with the new year: a
        // text such as 05/03/2009 gives 2009 and a slash before the coupon number.
        std::string key = r["DATA"].substr(6, 4) + "/" + r["COO"];
        const bool first = key != coupon;
        coupon = std::move(key);
        if (first && i >= nearEnd(payments)) chosen = i;
      }
      if (chosen == payments.size())
        throw std::logic_error("formpgto.DBF: sem linha para o defeito");
      // An interest left blank, where makeCoupons() writes an amount even when it is zero.
      payments.row(chosen).set("JURO", "");
    }
    if (couponItems.size() > 0) {
      // Accepts N in either case, so the fault lands on a line that is in force and not on a
      // cancelled one.
      firstFrom(couponItems, nearEnd(couponItems), [](const Table::Stored& r) {
        return upperAscii(r["CANCELADO"]) == "N";
      }).set("QUANTIDADE", "");
    }
    if (purchases.size() > 0) {
      auto r = firstFrom(purchases, nearEnd(purchases), [](const Table::Stored& p) {
        return !p["FORNECEDOR"].empty() && !p["BASEICMS"].empty();
      });
      // The row chosen had a base; it now has a tax value without one, a combination
      // makePurchases() does not write.
      r.set("VALORICMS", "12.34");
      r.set("BASEICMS", "");
    }
    if (purchaseItems.size() > 0) {
      // Blank numbers and blank codes are avoided so that the row is one that would be looked up.
      // Invoice numbers are drawn up to 989999, which leaves 999999 free.
      firstFrom(purchaseItems, nearEnd(purchaseItems), [](const Table::Stored& r) {
        return !r["NOTA"].empty() && !r["CODIGO"].empty();
      }).set("NOTA", "999999");  // no purchase carries it: the item finds no invoice
    }
    if (sales.size() > 0) {
      // A filled TOTALNOTA marks an issued invoice; the rows without it would not show the fault.
      firstFrom(sales, nearEnd(sales), filled("TOTALNOTA")).set("TOTALPROD", "");
    }
    if (nfe.size() > 0) {
      // A record without series or key is one of the odd shapes already, so the letter goes into a
      // row that has both.
      firstFrom(nfe, nearEnd(nfe), [](const Table::Stored& r) {
        return !r["SERIE"].empty() && !r["CHAVE"].empty();
      }).set("SERIE", "U");
    }
    if (salesItems.size() > 0) {
      firstFrom(salesItems, nearEnd(salesItems), filled("SITUACAO")).set("CUSTO", "");
    }
    if (payables.size() > 0) {
      // The document number must be present and the supplier's name must not be in the register,
      // so the row fails on its supplier and not for want of a number.
      firstFrom(payables, nearEnd(payables), filled("DOCUMENTO"))
          .set("FORNECEDOR", "FORNECEDOR DESCONHECIDO");
    }
  }

  // About one record in a hundred was deleted in the old program and stays in the file.
  void addDeletedRecords(const std::vector<Table*>& tables) const {
    // One stream serves the thirteen tables in turn, a draw for each live row, so a different
    // number of rows in one table shifts the choice in those after it.
    Prng rng = stream(kDeleted);
    for (Table* t : tables) {
      // Nothing is deleted before this point: the copies are the file's only deleted records.
      const std::size_t live = t->size();
      // The row count is taken before the loop: the copies are added at the end and raise size(),
      // and reading it anew would let copies be copied.
      for (std::size_t i = 0; i < live; ++i) {
        if (rng.perMille(8)) t->addDeletedCopy(i);
      }
    }
  }

  std::string dir_;
  // A reference and not a copy; it must stay valid until writeAll() has returned.
  const SampleDataOptions& options_;
  Sizes sizes_;
  // The upper-case group names as products should write them, filled by makeGroups() and empty
  // when there are no rows.
  std::vector<std::string> groupRefs_;
  std::vector<std::string> carriers_;  // a few dozen at most
  // Where each row's own draws begin in its file's stream.
  std::vector<std::uint64_t> supplierDraws_;
  std::vector<std::uint64_t> clientDraws_;
  // What drawProduct() needs to make one product again: the state of the stream before its draws,
  // and the two arguments that do not come from the stream.
  struct ProductDraws {
    std::uint64_t draws;
    int code;
    int row;
  };
  std::vector<ProductDraws> productDraws_;  // products with a code
};

}  // namespace

// The names have to agree, letter case included, with those given to the Table objects above,
// since nothing ties the two together. The list is built on first use and lives until the program
// ends, so the reference can be kept.
const std::vector<std::string>& sampleFileNames() {
  static const std::vector<std::string> kNames = {
      "GRUPO.DBF",    "FORNECED.DBF", "ESTOQUE.DBF", "CLIENTES.DBF", "TRANSPOR.DBF",
      "formpgto.DBF", "pafregr5.DBF", "compras.DBF", "itens002.DBF", "vendas.DBF",
      "nfe.DBF",      "itens001.DBF", "pagar.DBF"};
  return kNames;
}

void writeSampleData(const std::string& dir, const SampleDataOptions& options) {
  // Checked here as well as in the command line, because callers of this function do not pass
  // through main. It comes before the Generator is made, so a wrong number creates no file.
  if (options.rows < 0 || options.rows > kMaxSampleRows) {
    throw std::runtime_error("--rows deve estar entre 0 e " + std::to_string(kMaxSampleRows));
  }
  // The temporary lives until writeAll() returns, and the options it refers to belong to the
  // caller, so both last long enough.
  Generator(dir, options).writeAll();
}

// The other options keep their defaults, and the call goes through the same range check as the
// full form.
void writeSampleData(const std::string& dir, int rows, std::uint64_t seed) {
  SampleDataOptions options;
  options.rows = rows;
  options.seed = seed;
  writeSampleData(dir, options);
}

}  // namespace exporta::tools
