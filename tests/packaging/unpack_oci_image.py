#!/usr/bin/python3
"""Unpacks an OCI image archive as a container runtime reads it: the layout's version, then the
index's one manifest, its config and its layers, each blob checked against its digest and size and
each layer's uncompressed digest against the config's diff_ids; the older manifest.json that
`docker load` also reads must name the same config and layers. Extracts the layers in order into
DEST/rootfs and writes the image config to DEST/config.json.

Arguments: the archive and DEST. Exits 1 with the first fault found."""

import gzip
import hashlib
import json
import os
import sys
import tarfile

LAYER_TYPE = "application/vnd.oci.image.layer.v1.tar+gzip"


class Fault(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise Fault(text)


def read_blob(archive, descriptor, media_type):
    expect(descriptor.get("mediaType") == media_type,
           f"{descriptor.get('digest')}: media type {descriptor.get('mediaType')}, "
           f"expected {media_type}")
    algorithm, _, digest = descriptor["digest"].partition(":")
    expect(algorithm == "sha256", f"digest {descriptor['digest']} is not SHA-256")
    data = archive.extractfile(blob_path(descriptor)).read()
    expect(hashlib.sha256(data).hexdigest() == digest, f"blob {digest} does not hash to its name")
    expect(len(data) == descriptor["size"],
           f"blob {digest}: {len(data)} bytes, its descriptor says {descriptor['size']}")
    return data


def blob_path(descriptor):
    return "blobs/sha256/" + descriptor["digest"].split(":")[1]


def main(archive_path, dest):
    with tarfile.open(archive_path) as archive:
        layout = json.loads(archive.extractfile("oci-layout").read())
        expect(layout == {"imageLayoutVersion": "1.0.0"}, f"oci-layout is {layout}")
        index = json.loads(archive.extractfile("index.json").read())
        expect(index.get("schemaVersion") == 2, "index.json: schemaVersion is not 2")
        manifests = index.get("manifests", [])
        expect(len(manifests) == 1, f"index.json names {len(manifests)} manifests, not 1")
        manifest = json.loads(read_blob(archive, manifests[0],
                                        "application/vnd.oci.image.manifest.v1+json"))
        config = json.loads(read_blob(archive, manifest["config"],
                                      "application/vnd.oci.image.config.v1+json"))
        expect(manifests[0].get("platform") ==
               {key: config[key] for key in ("architecture", "os", "variant") if key in config},
               "index.json: the manifest's platform is not the config's")
        diff_ids = config["rootfs"]["diff_ids"]
        expect(len(diff_ids) == len(manifest["layers"]),
               f"{len(manifest['layers'])} layers, {len(diff_ids)} diff_ids")

        older = json.loads(archive.extractfile("manifest.json").read())
        expect(len(older) == 1, "manifest.json names more than one image")
        expect(older[0]["Config"] == blob_path(manifest["config"]),
               "manifest.json names another config")
        expect(older[0]["Layers"] == [blob_path(layer) for layer in manifest["layers"]],
               "manifest.json names other layers")
        expect(older[0]["RepoTags"] ==
               [manifests[0]["annotations"]["org.opencontainers.image.ref.name"]],
               "manifest.json's name is not the index's")

        rootfs = os.path.join(dest, "rootfs")
        os.makedirs(rootfs)
        for layer, diff_id in zip(manifest["layers"], diff_ids):
            plain = gzip.decompress(read_blob(archive, layer, LAYER_TYPE))
            expect("sha256:" + hashlib.sha256(plain).hexdigest() == diff_id,
                   f"layer {layer['digest']} does not unpack to {diff_id}")
            layer_path = os.path.join(dest, "layer.tar")
            with open(layer_path, "wb") as out:
                out.write(plain)
            with tarfile.open(layer_path) as tar:
                # The tree's own links point to absolute paths inside it, as in any root.
                trust = {"filter": "fully_trusted"} if hasattr(tarfile, "fully_trusted_filter") \
                    else {}
                tar.extractall(rootfs, numeric_owner=True, **trust)
            os.remove(layer_path)
        with open(os.path.join(dest, "config.json"), "w", encoding="utf-8") as out:
            json.dump(config, out, indent=2)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1], sys.argv[2]))
    except (Fault, KeyError, ValueError, OSError, tarfile.TarError) as fault:
        print(f"{sys.argv[1]}: {type(fault).__name__}: {fault}")
        sys.exit(1)
