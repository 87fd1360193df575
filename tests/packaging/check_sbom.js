// A release's bill of materials checked as its users would: valid CycloneDX
// 1.5 by the schemas of the CycloneDX library (with ajv), and true to the
// files beside it: each one listed with its SHA-256, and every one there.
// usage: NODE_PATH=... node check_sbom.js DIST/ostrevane-VERSION.cdx.json
'use strict';
const { Spec, Validation } = require('@cyclonedx/cyclonedx-library');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

function fail(message) {
  console.error('check_sbom: ' + message);
  process.exit(1);
}

async function main() {
  const file = process.argv[2];
  const text = fs.readFileSync(file, 'utf8');
  const errors = await new Validation.JsonStrictValidator(Spec.Version.v1dot5).validate(text);
  if (errors !== null) {
    fail('not valid CycloneDX 1.5: ' + JSON.stringify(errors, null, 1));
  }
  const bom = JSON.parse(text);
  const folder = path.dirname(file);
  const version = bom.metadata.component.version;
  const made = bom.components.filter((c) => c.type === 'file');
  for (const component of made) {
    const bytes = fs.readFileSync(path.join(folder, component.name));
    const digest = crypto.createHash('sha256').update(bytes).digest('hex');
    const listed = component.hashes.find((h) => h.alg === 'SHA-256');
    if (!listed || listed.content !== digest) {
      fail(component.name + ': its SHA-256 is ' + digest + ', not the one listed');
    }
  }
  const there = fs.readdirSync(folder).filter((name) => name.includes(version) && !name.endsWith('.cdx.json'));
  const missing = there.filter((name) => !made.some((c) => c.name === name));
  if (missing.length > 0) {
    fail('not listed: ' + missing.join(', '));
  }
  const licences = bom.metadata.component.licenses.map((l) => l.license.id);
  const commit = bom.metadata.component.properties.find((p) => p.name === 'ostrevane:source-commit');
  if (licences.join() !== 'MIT' || !commit || !/^[0-9a-f]{40}$/.test(commit.value)) {
    fail('the licence (' + licences.join() + ') or the source commit (' + (commit && commit.value) + ') is wrong');
  }
  const roles = new Set(bom.components.flatMap((c) => (c.properties || []).map((p) => p.value)));
  for (const role of ['compiler', 'build', 'runtime']) {
    if (!roles.has(role)) {
      fail('no Debian package of the role ' + role);
    }
  }
  console.log('check_sbom: ' + path.basename(file) + ' is valid CycloneDX 1.5 and lists the ' + made.length +
              ' files beside it by their SHA-256');
}

main().catch((error) => fail(String(error)));
