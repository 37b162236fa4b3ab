/*
 * Accepts a file only when an external verifier program passes it and the signer's common name
 * equals the expected one. verify_signer writes the trusted roots to a private folder, has the
 * verifier extract the signature there and then verify the file, and finally has
 * signer_common_name parse the extracted signature with OpenSSL. Each failing step returns a
 * refusal at once, so the success return at the end is reached only after all of them have passed.
 */
#include "platform/codesign/authenticode.h"

#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/os/fs.h"
#include "platform/os/private_dir.h"
#include "platform/os/process.h"

namespace vq::codesign {
namespace {

std::unexpected<std::string> refuse(std::string_view reason) {
  return std::unexpected(std::string(kNotAccepted) + ": " + std::string(reason));
}

struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};

// The signing certificate's subject common name; an error when there is not exactly one.
std::expected<std::string, std::string> signer_common_name(const std::string& der) {
  // d2i_PKCS7 advances the pointer it is given, so it gets this local one rather than der's own.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7 || !PKCS7_type_is_signed(p7.get())) return std::unexpected("the signature is unreadable");
  STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
  if (signers == nullptr) return std::unexpected("the signing certificate is missing");
  // Stays the result unless exactly one signer is found, so several signers are refused rather
  // than one being picked.
  std::expected<std::string, std::string> out =
      std::unexpected("the signature has no single signer");
  if (sk_X509_num(signers) == 1) {
    X509_NAME* subject = X509_get_subject_name(sk_X509_value(signers, 0));
    int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    // The second search starts after the first hit: with a common name at index 3 it looks from 4
    // on, and any further hit means the name is ambiguous.
    if (at < 0 || X509_NAME_get_index_by_NID(subject, NID_commonName, at) >= 0) {
      out = std::unexpected("the signing certificate has no single common name");
    } else {
      unsigned char* utf8 = nullptr;
      int n =
          ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
      if (n < 0) {
        out = std::unexpected("the signing certificate's name is unreadable");
      } else {
        // The explicit length keeps an embedded NUL in the string, so such a name cannot compare
        // equal to its part before the NUL.
        out = std::string(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
        OPENSSL_free(utf8);
      }
    }
  }
  // Frees only the stack: the certificates in it belong to p7, which is still alive here.
  sk_X509_free(signers);
  return out;
}

}  // namespace

std::expected<void, std::string> verify_signer(const std::filesystem::path& file,
                                               const VerifyOptions& options) {
  // Checked first, because an empty expected name would otherwise equal an empty common name in
  // the final comparison.
  if (options.signer.empty()) return refuse("this build names no installer publisher");

  // A private folder for the verifier's inputs and outputs, removed with its contents.
  auto work = os::PrivateDir::make_unique(os::temp_folder(), "varqo-check-");
  if (!work) return refuse("no private folder for the check");
  struct RemoveAtEnd {
    const os::PrivateDir& dir;
    ~RemoveAtEnd() { dir.remove_all(); }
  } remove{*work};
  // The verifier takes one file of roots: the system's, then the build's own.
  std::string roots;
  // An unreadable system file is tolerated here; the check for empty roots below refuses if the
  // extra file adds nothing either.
  if (auto sys = os::read_file(options.system_ca_file)) roots = std::move(*sys);
  if (!options.extra_ca_file.empty()) {
    auto extra = os::read_file(options.extra_ca_file);
    if (!extra) return refuse("the build's trusted certificate cannot be read");
    // The newline keeps the last line of the system's file apart from the first line of the extra
    // one when the former lacks a line end.
    roots += "\n" + *extra;
  }
  if (roots.empty()) return refuse("no trusted certificates");
  const std::filesystem::path roots_file = work->path() / "roots.pem";
  const std::filesystem::path signature_file = work->path() / "signature.der";
  if (!os::write_file(roots_file, roots)) return refuse("no private folder for the check");

  os::SpawnOptions quiet;
  quiet.stdin_mode = os::Stdio::kNull;
  quiet.stdout_mode = os::Stdio::kNull;
  quiet.stderr_mode = os::Stdio::kNull;
  auto extracted = os::run_and_wait(
      options.verifier,
      {"extract-signature", "-in", file.string(), "-out", signature_file.string()}, quiet);
  if (!extracted) return refuse("the signature verifier cannot be started: " + extracted.error());
  // An error from run_and_wait and a non-zero exit status are told apart, so a verifier that did
  // not run is not reported as an unsigned file.
  if (*extracted != 0) return refuse("the file is not signed");
  // The verifier checks the file's digest, the signature and the chain (and, where its version
  // does so, the revocation lists the certificates name).
  auto verified = os::run_and_wait(
      options.verifier, {"verify", "-CAfile", roots_file.string(), "-in", file.string()}, quiet);
  if (!verified) return refuse("the signature verifier cannot be started: " + verified.error());
  if (*verified != 0)
    return refuse("the signature is not valid or does not chain to a trusted root");

  auto der = os::read_file(signature_file);
  if (!der) return refuse("the signature cannot be read");
  // The name is read only after verification has passed; by itself this parse proves nothing about
  // the signature.
  auto signer = signer_common_name(*der);
  if (!signer) return refuse(signer.error());
  if (*signer != options.signer)
    return refuse("signed by \"" + *signer + "\", not by the publisher");
  return {};
}

}  // namespace vq::codesign
