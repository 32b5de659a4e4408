// libcrypto, loaded when the launcher first hashes, encrypts, signs or draws random bytes
// (utils/lazy_library.hpp): the executable is not linked with it, and these forwarders define the
// part of its interface the launcher calls. A function the launcher starts to use needs a line
// here. libcurl's TLS library brings the same libcrypto when it is loaded; both find the one
// copy in the process.
//
// libcrypto was the largest library mapped and relocated at every start, for a short
// `olvex invoke` that uses none of it (the executable's digest comes from its cache file).
//
// Without the library every function fails as libcrypto reports a failure: a null object, 0 from
// a function that answers 1 on success. A secret is still wiped and secrets still compare as
// different, so no caller mistakes the missing library for a match.
//
// The definitions are hidden: exported, they would take the calls libssl makes to its own
// libcrypto.

#include <string.h>  // explicit_bzero

#pragma GCC visibility push(hidden)
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#pragma GCC visibility pop

#include "utils/lazy_library.hpp"

namespace {
// Under the name of its binary interface, the one libssl 3 is built against.
constinit olvex::utils::LazyLibrary kCrypto("libcrypto.so.3");
}  // namespace

#define OLVEX_CRYPTO_FORWARD(ret, name, fallback, params, args) \
  OLVEX_LAZY_FORWARD(kCrypto, ret, name, fallback, params, args)

// Freeing nothing is a no-op in libcrypto: an object that was never made must not load the
// library to be released.
#define OLVEX_CRYPTO_FREE(name, type)     \
  void name(type* object) {               \
    if (object == nullptr) return;        \
    OLVEX_LAZY_REAL(kCrypto, name);       \
    if (real != nullptr) real(object);    \
  }

#pragma GCC visibility push(hidden)
extern "C" {

// Digests.
OLVEX_CRYPTO_FORWARD(const EVP_MD*, EVP_md5, nullptr, (void), ())
OLVEX_CRYPTO_FORWARD(const EVP_MD*, EVP_sha1, nullptr, (void), ())
OLVEX_CRYPTO_FORWARD(const EVP_MD*, EVP_sha256, nullptr, (void), ())
OLVEX_CRYPTO_FORWARD(const EVP_MD*, EVP_sha512, nullptr, (void), ())
OLVEX_CRYPTO_FORWARD(EVP_MD_CTX*, EVP_MD_CTX_new, nullptr, (void), ())
OLVEX_CRYPTO_FREE(EVP_MD_CTX_free, EVP_MD_CTX)
OLVEX_CRYPTO_FORWARD(int, EVP_DigestInit_ex, 0, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl))
OLVEX_CRYPTO_FORWARD(int, EVP_DigestUpdate, 0, (EVP_MD_CTX * ctx, const void* data, size_t count), (ctx, data, count))
OLVEX_CRYPTO_FORWARD(int, EVP_DigestFinal_ex, 0, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* size),
                     (ctx, md, size))
OLVEX_CRYPTO_FORWARD(int, EVP_Digest, 0,
                     (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                      ENGINE* impl),
                     (data, count, md, size, type, impl))

// Signatures and keys.
OLVEX_CRYPTO_FORWARD(int, EVP_DigestSignInit, 0,
                     (EVP_MD_CTX * ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey),
                     (ctx, pctx, type, e, pkey))
OLVEX_CRYPTO_FORWARD(int, EVP_DigestSign, 0,
                     (EVP_MD_CTX * ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen),
                     (ctx, sig, siglen, tbs, tbslen))
OLVEX_CRYPTO_FORWARD(int, EVP_DigestVerifyInit, 0,
                     (EVP_MD_CTX * ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey),
                     (ctx, pctx, type, e, pkey))
// A negative answer is libcrypto's own for a verification that could not be made.
OLVEX_CRYPTO_FORWARD(int, EVP_DigestVerify, -1,
                     (EVP_MD_CTX * ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                      size_t tbslen),
                     (ctx, sig, siglen, tbs, tbslen))
OLVEX_CRYPTO_FORWARD(EVP_PKEY_CTX*, EVP_PKEY_CTX_new_from_name, nullptr,
                     (OSSL_LIB_CTX * libctx, const char* name, const char* propquery), (libctx, name, propquery))
OLVEX_CRYPTO_FREE(EVP_PKEY_CTX_free, EVP_PKEY_CTX)
OLVEX_CRYPTO_FORWARD(int, EVP_PKEY_CTX_set_rsa_keygen_bits, 0, (EVP_PKEY_CTX * ctx, int bits), (ctx, bits))
OLVEX_CRYPTO_FORWARD(int, EVP_PKEY_keygen_init, 0, (EVP_PKEY_CTX * ctx), (ctx))
OLVEX_CRYPTO_FORWARD(int, EVP_PKEY_keygen, 0, (EVP_PKEY_CTX * ctx, EVP_PKEY** pkey), (ctx, pkey))
// A key generation that another one made needless is stopped through its progress callback.
OLVEX_LAZY_FORWARD_VOID(kCrypto, EVP_PKEY_CTX_set_cb, (EVP_PKEY_CTX * ctx, EVP_PKEY_gen_cb * cb), (ctx, cb))
OLVEX_LAZY_FORWARD_VOID(kCrypto, EVP_PKEY_CTX_set_app_data, (EVP_PKEY_CTX * ctx, void* data), (ctx, data))
OLVEX_CRYPTO_FORWARD(void*, EVP_PKEY_CTX_get_app_data, nullptr, (EVP_PKEY_CTX * ctx), (ctx))
OLVEX_CRYPTO_FORWARD(int, EVP_PKEY_fromdata_init, 0, (EVP_PKEY_CTX * ctx), (ctx))
OLVEX_CRYPTO_FORWARD(int, EVP_PKEY_fromdata, 0, (EVP_PKEY_CTX * ctx, EVP_PKEY** pkey, int selection, OSSL_PARAM params[]),
                     (ctx, pkey, selection, params))
OLVEX_CRYPTO_FREE(EVP_PKEY_free, EVP_PKEY)
OLVEX_CRYPTO_FORWARD(int, PEM_write_bio_PUBKEY, 0, (BIO * out, const EVP_PKEY* key), (out, key))
OLVEX_CRYPTO_FORWARD(BIGNUM*, BN_bin2bn, nullptr, (const unsigned char* s, int len, BIGNUM* ret), (s, len, ret))
OLVEX_CRYPTO_FREE(BN_free, BIGNUM)
OLVEX_CRYPTO_FORWARD(OSSL_PARAM_BLD*, OSSL_PARAM_BLD_new, nullptr, (void), ())
OLVEX_CRYPTO_FREE(OSSL_PARAM_BLD_free, OSSL_PARAM_BLD)
OLVEX_CRYPTO_FORWARD(int, OSSL_PARAM_BLD_push_BN, 0, (OSSL_PARAM_BLD * bld, const char* key, const BIGNUM* bn),
                     (bld, key, bn))
OLVEX_CRYPTO_FORWARD(OSSL_PARAM*, OSSL_PARAM_BLD_to_param, nullptr, (OSSL_PARAM_BLD * bld), (bld))
OLVEX_CRYPTO_FREE(OSSL_PARAM_free, OSSL_PARAM)

// P-256 keys of the IPv6 tunnel's WARP device: generation, SEC1 and SubjectPublicKeyInfo DER.
OLVEX_CRYPTO_FORWARD(int, EVP_PKEY_CTX_set_group_name, 0, (EVP_PKEY_CTX * ctx, const char* name), (ctx, name))
OLVEX_CRYPTO_FORWARD(int, EVP_PKEY_get_base_id, 0, (const EVP_PKEY* key), (key))
OLVEX_CRYPTO_FORWARD(int, EVP_PKEY_get_group_name, 0, (const EVP_PKEY* key, char* name, size_t size, size_t* length),
                     (key, name, size, length))
OLVEX_CRYPTO_FORWARD(EVP_PKEY*, d2i_PrivateKey, nullptr, (int type, EVP_PKEY** key, const unsigned char** in, long length),
                     (type, key, in, length))
OLVEX_CRYPTO_FORWARD(int, i2d_PrivateKey, -1, (const EVP_PKEY* key, unsigned char** out), (key, out))
OLVEX_CRYPTO_FORWARD(int, i2d_PUBKEY, -1, (const EVP_PKEY* key, unsigned char** out), (key, out))
OLVEX_CRYPTO_FORWARD(X509_PUBKEY*, d2i_X509_PUBKEY, nullptr, (X509_PUBKEY * *key, const unsigned char** in, long length),
                     (key, in, length))
OLVEX_CRYPTO_FREE(X509_PUBKEY_free, X509_PUBKEY)
OLVEX_CRYPTO_FORWARD(int, X509_PUBKEY_get0_param, 0,
                     (ASN1_OBJECT * *algorithm, const unsigned char** bits, int* length, X509_ALGOR** identifier,
                      const X509_PUBKEY* key),
                     (algorithm, bits, length, identifier, key))
OLVEX_CRYPTO_FORWARD(EVP_PKEY*, X509_PUBKEY_get0, nullptr, (const X509_PUBKEY* key), (key))
OLVEX_CRYPTO_FORWARD(int, OBJ_obj2txt, -1, (char* buffer, int size, const ASN1_OBJECT* object, int numeric),
                     (buffer, size, object, numeric))

void X509_ALGOR_get0(const ASN1_OBJECT** object, int* type, const void** value, const X509_ALGOR* algorithm) {
  if (type != nullptr) *type = -1;
  OLVEX_LAZY_REAL(kCrypto, X509_ALGOR_get0);
  if (real != nullptr) real(object, type, value, algorithm);
}

// Ciphers.
OLVEX_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_256_gcm, nullptr, (void), ())
OLVEX_CRYPTO_FORWARD(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, nullptr, (void), ())
OLVEX_CRYPTO_FREE(EVP_CIPHER_CTX_free, EVP_CIPHER_CTX)
OLVEX_CRYPTO_FORWARD(int, EVP_CIPHER_CTX_ctrl, 0, (EVP_CIPHER_CTX * ctx, int type, int arg, void* ptr),
                     (ctx, type, arg, ptr))
OLVEX_CRYPTO_FORWARD(int, EVP_EncryptInit_ex, 0,
                     (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                      const unsigned char* iv),
                     (ctx, cipher, impl, key, iv))
OLVEX_CRYPTO_FORWARD(int, EVP_EncryptUpdate, 0,
                     (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
                     (ctx, out, outl, in, inl))
OLVEX_CRYPTO_FORWARD(int, EVP_EncryptFinal_ex, 0, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl),
                     (ctx, out, outl))
OLVEX_CRYPTO_FORWARD(int, EVP_DecryptInit_ex, 0,
                     (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                      const unsigned char* iv),
                     (ctx, cipher, impl, key, iv))
OLVEX_CRYPTO_FORWARD(int, EVP_DecryptUpdate, 0,
                     (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
                     (ctx, out, outl, in, inl))
OLVEX_CRYPTO_FORWARD(int, EVP_DecryptFinal_ex, 0, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl),
                     (ctx, out, outl))

// Random bytes, memory buffers and certificates.
OLVEX_CRYPTO_FORWARD(int, RAND_bytes, 0, (unsigned char* buf, int num), (buf, num))
OLVEX_CRYPTO_FORWARD(const BIO_METHOD*, BIO_s_mem, nullptr, (void), ())
OLVEX_CRYPTO_FORWARD(BIO*, BIO_new, nullptr, (const BIO_METHOD* type), (type))
OLVEX_CRYPTO_FORWARD(long, BIO_ctrl, 0, (BIO * bio, int cmd, long larg, void* parg), (bio, cmd, larg, parg))

int BIO_free(BIO* bio) {
  if (bio == nullptr) return 0;
  OLVEX_LAZY_REAL(kCrypto, BIO_free);
  return real != nullptr ? real(bio) : 0;
}

OLVEX_CRYPTO_FORWARD(X509*, PEM_read_X509, nullptr, (FILE * in, X509** x, pem_password_cb* cb, void* u), (in, x, cb, u))
OLVEX_CRYPTO_FREE(X509_free, X509)
OLVEX_CRYPTO_FORWARD(int, X509_STORE_add_cert, 0, (X509_STORE * store, X509* cert), (store, cert))
OLVEX_CRYPTO_FORWARD(X509_STORE*, X509_STORE_new, nullptr, (void), ())
OLVEX_CRYPTO_FREE(X509_STORE_free, X509_STORE)
OLVEX_CRYPTO_FORWARD(int, X509_STORE_load_file, 0, (X509_STORE * store, const char* file), (store, file))
OLVEX_CRYPTO_FORWARD(int, X509_STORE_load_path, 0, (X509_STORE * store, const char* path), (store, path))
OLVEX_CRYPTO_FORWARD(int, X509_STORE_set_flags, 0, (X509_STORE * store, unsigned long flags), (store, flags))
OLVEX_CRYPTO_FORWARD(STACK_OF(X509)*, X509_STORE_get1_all_certs, nullptr, (X509_STORE * store), (store))
OLVEX_CRYPTO_FORWARD(int, OPENSSL_sk_num, -1, (const OPENSSL_STACK* stack), (stack))
OLVEX_CRYPTO_FORWARD(void*, OPENSSL_sk_shift, nullptr, (OPENSSL_STACK * stack), (stack))
OLVEX_CRYPTO_FREE(OPENSSL_sk_free, OPENSSL_STACK)

// Different unless the library says they are equal.
OLVEX_CRYPTO_FORWARD(int, CRYPTO_memcmp, 1, (const void* a, const void* b, size_t len), (a, b, len))

// Wiping needs no library: glibc's wipe is one the compiler cannot drop either.
void OPENSSL_cleanse(void* ptr, size_t len) {
  if (ptr != nullptr) ::explicit_bzero(ptr, len);
}

}  // extern "C"
#pragma GCC visibility pop
