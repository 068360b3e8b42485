#include "sigcheck_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "pdf_fixture.h"
#include "sign/verify/tsp.h"
#include "sign_fixture.h"

namespace sigcheck_fixture {

namespace st = quorsel_sign::testing;
namespace qt = quorsel_core::testing;
namespace sg = quorsel_core::signatures;
using quorsel_core::document::Document;
using quorsel_core::obj::Array;
using quorsel_core::obj::Dict;
using quorsel_core::obj::Object;
using quorsel_core::obj::ObjRef;
using quorsel_core::obj::Stream;

namespace {

const char* kVerdictPkiScript = R"(set -e
openssl rand -hex 12 > password.txt
pass=$(cat password.txt)
cat > ca.cnf <<'X'
[ca]
default_ca = own
[own]
dir = .
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
default_crl_days = 3650
[any]
commonName = supplied
organizationName = optional
[signer]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
[tsa]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
X
cat > ts.cnf <<'X'
[tsa]
default_tsa = own_tsa
[own_tsa]
dir = .
serial = tsaserial
crypto_device = builtin
signer_cert = tsa.pem
certs = ca.pem
signer_key = tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
X
echo 01 > tsaserial
mkdir issued
touch index.txt
echo 1000 > serial
for ca in ca:'Verdict Test CA' other:'Other Test CA'; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "${ca%%:*}.key" -out "${ca%%:*}.pem" -days 3650 \
    -subj "/CN=${ca#*:}" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
done
issue() { # name extensions ca start end [genpkey options]
  openssl genpkey ${6:--algorithm EC -pkeyopt ec_paramgen_curve:P-256} -out "$1.key" 2>/dev/null
  openssl req -new -key "$1.key" -subj "/CN=$1 signer/O=Tirven Tests" -out "$1.csr"
  openssl ca -batch -config ca.cnf -cert "$3.pem" -keyfile "$3.key" -extensions "$2" -startdate "$4" -enddate "$5" \
    -in "$1.csr" -out "$1.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -certfile "$3.pem" -name "$1" -passout "pass:$pass" -out "$1.p12"
}
issue trusted signer ca 20240101000000Z 20340101000000Z
issue untrusted signer other 20240101000000Z 20340101000000Z
issue server server ca 20240101000000Z 20340101000000Z
issue expired signer ca 20200101000000Z 20210101000000Z
issue revoked signer ca 20240101000000Z 20340101000000Z
issue tsa tsa ca 20240101000000Z 20340101000000Z
# pdfsig leaves are RSA: it sizes the gap for a fixed length, and an ECDSA value varies.
issue pdfsig signer ca 20240101000000Z 20340101000000Z '-algorithm RSA -pkeyopt rsa_keygen_bits:2048'
issue pdfsig-untrusted signer other 20240101000000Z 20340101000000Z '-algorithm RSA -pkeyopt rsa_keygen_bits:2048'
openssl ca -config ca.cnf -cert ca.pem -keyfile ca.key -revoke revoked.pem -crl_reason keyCompromise 2>/dev/null
openssl ca -gencrl -config ca.cnf -cert ca.pem -keyfile ca.key -out crl.pem 2>/dev/null
openssl crl -in crl.pem -outform DER -out crl.der
mkdir nss
certutil -N -d sql:nss --empty-password
certutil -A -d sql:nss -n verdictca -t CT,C,C -i ca.pem
certutil -A -d sql:nss -n otherca -t ,, -i other.pem
# The keys pdfsig signs with, apart from the database it checks with.
mkdir signers
certutil -N -d sql:signers --empty-password
pk12util -i pdfsig.p12 -d sql:signers -W "$pass" >/dev/null
pk12util -i pdfsig-untrusted.p12 -d sql:signers -W "$pass" >/dev/null
)";

VerdictPki make_verdict_pki() {
  VerdictPki p;
  p.dir = st::prepared_folder("verdicts", kVerdictPkiScript);
  std::ifstream(p.dir / "password.txt") >> p.password;
  if (p.password.empty()) std::abort();
  return p;
}

// A token from the test authority over `data`, made by the openssl tool.
Bytes token_over(const Bytes& data) {
  const auto dir = pki().dir;
  st::write_bytes(dir / "stamp.bin", data);
  const auto run = st::sh("cd " + st::quoted(dir) +
                          " && openssl ts -query -data stamp.bin -sha256 -cert -out stamp.tsq"
                          " && openssl ts -reply -config ts.cnf -queryfile stamp.tsq -out stamp.tsr");
  EXPECT_EQ(run.status, 0) << run.output;
  auto token = quorsel_sign::tsp::token_from_response(st::read_bytes(dir / "stamp.tsr"));
  EXPECT_TRUE(token.has_value());
  return token ? *token : Bytes{};
}

}  // namespace

const VerdictPki& pki() {
  static const VerdictPki p = [] {
    VerdictPki made = make_verdict_pki();
    static const std::filesystem::path dir = made.dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return made;
  }();
  return p;
}

quorsel_sign::DigitalId id(const std::string& leaf) {
  auto made = quorsel_sign::DigitalId::from_pkcs12(st::read_bytes(pki().dir / (leaf + ".p12")), pki().password);
  if (!made) {
    std::fprintf(stderr, "loading %s: %s\n", leaf.c_str(), made.error().message().c_str());
    std::abort();
  }
  return std::move(*made);
}

Document open(const Bytes& bytes) {
  auto d = Document::from_bytes(bytes);
  if (!d) {
    ADD_FAILURE() << "the file does not open";
    return *Document::from_bytes(qt::page_document(1).bytes());
  }
  return std::move(*d);
}

Bytes base_document(bool form_apart) { return form_document({"name"}, form_apart); }

Bytes form_document(const std::vector<std::string>& text_fields, bool form_apart) {
  qt::PdfFixture f = qt::page_document(3);
  Array fields;
  std::int64_t y = 500;
  for (const auto& name : text_fields) {
    const ObjRef ap = f.add(Object(Stream{Dict().with("BBox", Object(Array{0, 0, 100, 20})),
                                          qt::bytes_of("/Tx BMC BT /F1 10 Tf 2 6 Td (Ada) Tj ET EMC")}));
    fields.push_back(Object(f.add(Object(Dict::typed("Annot")
                                             .with("Subtype", Object::name("Widget"))
                                             .with("FT", Object::name("Tx"))
                                             .with("T", Object::string(name))
                                             .with("V", Object::string("Ada"))
                                             .with("Rect", Object(Array{72, y, 172, y + 20}))
                                             .with("P", Object(qt::page_obj(0)))
                                             .with("AP", Object(Dict().with("N", Object(ap))))))));
    y -= 40;
  }
  f.objects.at(qt::page_obj(0)).as_dict()->set("Annots", Object(fields));
  Object form(Dict().with("Fields", Object(std::move(fields))).with("DA", Object::string("/Helv 0 Tf 0 g")));
  if (form_apart) form = Object(f.add(std::move(form)));
  qt::catalog_of(f).set("AcroForm", std::move(form));
  return f.bytes();
}

Bytes sign(const Bytes& file, const Signing& how) {
  sg::SignRequest r;
  r.name = how.name;
  r.certify = how.certify;
  r.field = how.field;
  r.lock = how.lock;
  r.timestamp = how.timestamp;
  auto prepared = sg::prepare(open(file), r);
  if (!prepared) {
    ADD_FAILURE() << "prepare failed: " << prepared.error().message();
    return {};
  }
  Bytes value;
  if (how.timestamp) {
    value = token_over(prepared->signed_data());
  } else {
    auto cms = id(how.leaf).sign_cms(prepared->signed_data(), quorsel_sign::kIdData, false);
    if (!cms) {
      ADD_FAILURE() << "signing failed: " << cms.error().message();
      return {};
    }
    value = *cms;
  }
  auto done = std::move(*prepared).finalize(value);
  if (!done) ADD_FAILURE() << "finalize failed";
  return done ? *done : Bytes{};
}

Bytes pdfsig_sign(const Bytes& file, const std::string& leaf) {
  qt::TempFile in{"unsigned.pdf"};
  st::write_bytes(in.path(), file);
  const auto out = in.folder() / "signed.pdf";
  const auto ran = st::sh("pdfsig -add-signature -nssdir sql:" + (pki().dir / "signers").string() + " -nick " + leaf +
                          " " + st::quoted(in.path()) + " " + st::quoted(out));
  if (ran.status != 0) {
    ADD_FAILURE() << "pdfsig could not sign: " << ran.output;
    return {};
  }
  return st::read_bytes(out);
}

Bytes update(const Bytes& file, const std::function<void(const Document&, quorsel_core::incremental::Update&)>& change) {
  const Document doc = open(file);
  auto u = quorsel_core::incremental::Update::create(file, doc.object_count());
  if (!u) {
    ADD_FAILURE() << "no update";
    return {};
  }
  change(doc, *u);
  auto out = std::move(*u).apply(file);
  return out ? *out : Bytes{};
}

Bytes add_note(const Bytes& file) {
  return update(file, [](const Document& doc, auto& u) {
    const ObjRef note = u.alloc();
    u.set(note, Object(Dict::typed("Annot")
                           .with("Subtype", Object::name("Text"))
                           .with("Rect", Object(Array{200, 600, 220, 620}))
                           .with("Contents", Object::string("added after signing"))
                           .with("P", Object(*doc.page_ref(1)))));
    Dict page = *doc.page_dict(1);
    page.set("Annots", Object(Array{Object(note)}));
    u.set(*doc.page_ref(1), Object(std::move(page)));
  });
}

Bytes fill_field(const Bytes& file, const std::string& name, const std::string& value) {
  return update(file, [&](const Document& doc, auto& u) {
    for (std::uint32_t n = 1; n < doc.object_count(); ++n) {
      auto d = doc.resolve_dict(ObjRef{n, 0});
      if (!d || !d->get("FT") || !d->get("T")) continue;
      const auto* t = d->get("T");
      if (!t->as_string() || *t->as_string() != name) continue;
      Dict field = *d;
      field.set("V", Object::string(value));
      const ObjRef ap = u.alloc();
      u.set(ap, Object(Stream{Dict().with("BBox", Object(Array{0, 0, 100, 20})),
                              qt::bytes_of("/Tx BMC BT /F1 10 Tf 2 6 Td (" + value + ") Tj ET EMC")}));
      field.set("AP", Object(Dict().with("N", Object(ap))));
      u.set(ObjRef{n, 0}, Object(std::move(field)));
    }
  });
}

Bytes add_page(const Bytes& file) {
  return update(file, [](const Document& doc, auto& u) {
    const ObjRef pages{2, 0};
    const ObjRef page = u.alloc();
    u.set(page, Object(Dict::typed("Page")
                           .with("Parent", Object(pages))
                           .with("MediaBox", Object(Array{0, 0, 612, 792}))));
    auto d = doc.resolve_dict(pages);
    Dict p = d ? *d : Dict();
    Array kids = p.get("Kids") && p.get("Kids")->as_array() ? *p.get("Kids")->as_array() : Array{};
    kids.push_back(Object(page));
    p.set("Kids", Object(std::move(kids)));
    p.set("Count", Object(static_cast<std::int64_t>(doc.page_count() + 1)));
    u.set(pages, Object(std::move(p)));
  });
}

Bytes empty_update(const Bytes& file) {
  return update(file, [](const Document&, auto&) {});
}

Bytes add_unused(const Bytes& file) {
  return update(file, [](const Document&, auto& u) {
    const ObjRef form = u.alloc();
    const ObjRef holder = u.alloc();
    u.set(form, Object(Stream{Dict::typed("XObject").with("Subtype", Object::name("Form"))
                                       .with("BBox", Object(Array{0, 0, 10, 10})),
                              quorsel_core::obj::Bytes{'0', ' ', 'g'}}));
    u.set(holder, Object(Dict().with("N", Object(form))));
  });
}

Bytes rewrite_range(const Bytes& file, const std::function<void(std::vector<std::int64_t>&)>& change) {
  const std::string text(file.begin(), file.end());
  const auto at = text.rfind("/ByteRange");
  const auto open_at = text.find('[', at);
  const auto close_at = text.find(']', open_at);
  if (at == std::string::npos || open_at == std::string::npos || close_at == std::string::npos) {
    ADD_FAILURE() << "no ByteRange";
    return file;
  }
  std::vector<std::int64_t> numbers;
  const std::string inner = text.substr(open_at + 1, close_at - open_at - 1);
  for (std::size_t i = 0; i < inner.size();) {
    if (inner[i] == '-' || std::isdigit(static_cast<unsigned char>(inner[i]))) {
      std::size_t used = 0;
      numbers.push_back(std::stoll(inner.substr(i), &used));
      i += used;
    } else {
      ++i;
    }
  }
  change(numbers);
  std::string fresh;
  for (auto n : numbers) fresh += (fresh.empty() ? "" : " ") + std::to_string(n);
  if (fresh.size() > inner.size()) {
    ADD_FAILURE() << "the new range does not fit";
    return file;
  }
  fresh.resize(inner.size(), ' ');
  Bytes out = file;
  std::copy(fresh.begin(), fresh.end(), out.begin() + static_cast<std::ptrdiff_t>(open_at + 1));
  return out;
}

sg::SignatureField first_signed(const Document& doc) {
  for (auto& f : sg::signature_fields(doc))
    if (f.info) return f;
  ADD_FAILURE() << "no signed field";
  return {};
}

TsaResponder::TsaResponder()
    : server([](const st::HttpSeen& seen) {
        const std::filesystem::path dir = pki().dir;
        const std::filesystem::path query = dir / ("q-" + std::to_string(::getpid()) + ".tsq");
        const std::filesystem::path reply = dir / ("r-" + std::to_string(::getpid()) + ".tsr");
        st::write_bytes(query, seen.body);
        const auto run = st::sh("cd " + st::quoted(dir) + " && openssl ts -reply -config ts.cnf -queryfile " +
                                st::quoted(query) + " -out " + st::quoted(reply));
        st::HttpReply r;
        if (run.status != 0) {
          r.status = 500;
          return r;
        }
        r.body = st::read_bytes(reply);
        r.headers.emplace_back("Content-Type", "application/timestamp-reply");
        return r;
      }) {}

}  // namespace sigcheck_fixture
