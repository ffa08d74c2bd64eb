// Bundled into the script that each browser test injects before the page loads.
export { installFakeHost } from "../../src/host/fake/fakeHost";
export { generateLibrary } from "../../src/host/fake/library";
