/*
 * Releases the calling thread's OpenSSL state through OpenSSL's own per-thread cleanup.
 */
#include "data/sqlite/cipher_work.h"

#include <openssl/crypto.h>

void CipherWork::releaseThreadState() { OPENSSL_thread_stop(); }
