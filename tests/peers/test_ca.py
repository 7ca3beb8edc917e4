"""Test certificate authorities and server certificates, made with the openssl CLI at run time.

Three server certificates are made into one directory:
- trusted:    signed by the trusted CA, for localhost, *.s3.localhost and 127.0.0.1
- untrusted:  signed by a second, separately generated CA, for the same names
- wrong-host: signed by the trusted CA, for another host name only
"""

import os
import subprocess

SERVER_NAMES = "DNS:localhost,DNS:*.s3.localhost,IP:127.0.0.1"
WRONG_HOST_NAME = "wrong-host.invalid"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _make_ca(directory, name, common_name):
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "30",
             "-subj", f"/CN={common_name}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             cwd=directory)


def _make_server_cert(directory, name, ca, common_name, alt_names):
    with open(os.path.join(directory, f"{name}.ext"), "w") as ext:
        ext.write(f"subjectAltName={alt_names}\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n")
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
             "-subj", f"/CN={common_name}", cwd=directory)
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
             "-set_serial", "0x" + os.urandom(8).hex(), "-days", "30",
             "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=directory)


def make_certificates(directory):
    """Creates the CAs and server certificates in `directory`.

    Returns {"ca_file", "untrusted_ca_file", "servers": {mode: (cert, key)}}
    with mode one of "trusted", "untrusted", "wrong-host".
    """
    _make_ca(directory, "trusted-ca", "Korvan Test CA")
    _make_ca(directory, "untrusted-ca", "Korvan Untrusted Test CA")
    _make_server_cert(directory, "trusted", "trusted-ca", "localhost", SERVER_NAMES)
    _make_server_cert(directory, "untrusted", "untrusted-ca", "localhost", SERVER_NAMES)
    _make_server_cert(directory, "wrong-host", "trusted-ca", WRONG_HOST_NAME,
                      f"DNS:{WRONG_HOST_NAME}")

    def path(file_name):
        return os.path.join(directory, file_name)

    return {
        "ca_file": path("trusted-ca.pem"),
        "untrusted_ca_file": path("untrusted-ca.pem"),
        "servers": {mode: (path(f"{mode}.pem"), path(f"{mode}.key"))
                    for mode in ("trusted", "untrusted", "wrong-host")},
    }
