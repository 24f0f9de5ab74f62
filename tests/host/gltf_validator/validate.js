// Validates glTF and GLB files with the Khronos validator; prints each
// file's counts and its errors, and exits 1 when any file has an error.
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

async function validate(file) {
  const report = await validator.validateBytes(
      new Uint8Array(fs.readFileSync(file)), {
        uri: file,
        externalResourceFunction: (uri) => new Promise((resolve, reject) => {
          try {
            resolve(new Uint8Array(fs.readFileSync(
                path.join(path.dirname(file), decodeURIComponent(uri)))));
          } catch (error) {
            reject(error.toString());
          }
        }),
      });
  const issues = report.issues;
  console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings`);
  for (const message of issues.messages.filter((m) => m.severity === 0)) {
    console.log(`  ${message.code} ${message.pointer || ''}: ${message.message}`);
  }
  return issues.numErrors;
}

(async () => {
  let errors = 0;
  for (const file of process.argv.slice(2)) {
    errors += await validate(file);
  }
  process.exit(errors === 0 ? 0 : 1);
})().catch((error) => {
  console.log(error.toString());
  process.exit(2);
});
