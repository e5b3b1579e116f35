"""Server certificates issued by the sandbox CA with the openssl command, as the world script
issues its own."""

import os
import subprocess
import tempfile


def issue(run_dir, name, dns_names, ips, ca_cert, ca_key):
    """Writes RUN_DIR/NAME.key and RUN_DIR/NAME.pem (leaf, then the CA); returns their paths."""
    key = os.path.join(run_dir, f"{name}.key")
    cert = os.path.join(run_dir, f"{name}.pem")
    san = ",".join([f"DNS:{d}" for d in dns_names] + [f"IP:{i}" for i in ips])
    with tempfile.TemporaryDirectory(dir=run_dir) as work:
        csr = os.path.join(work, "req.csr")
        ext = os.path.join(work, "req.ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    f"extendedKeyUsage=serverAuth\nsubjectAltName={san}\n")
        run = lambda *args: subprocess.run(args, check=True, stdout=subprocess.DEVNULL,  # noqa
                                           stderr=subprocess.PIPE)
        run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key)
        run("openssl", "req", "-new", "-key", key, "-subj", f"/O=Tervane Sandbox/CN={name}",
            "-out", csr)
        run("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
            "-CAcreateserial", "-CAserial", os.path.join(work, "ca.srl"), "-days", "30",
            "-sha256", "-extfile", ext, "-out", cert)
    with open(cert, "a") as out, open(ca_cert) as ca:
        out.write(ca.read())
    os.chmod(key, 0o600)
    return cert, key
