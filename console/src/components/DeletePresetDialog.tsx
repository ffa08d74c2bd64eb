type Props = { name: string; onCancel: () => void; onDelete: () => void };

/** Modal confirmation over the whole window; only its two buttons act. */
export function DeletePresetDialog({ name, onCancel, onDelete }: Props) {
  return (
    <div className="modal modal-open" role="dialog" aria-modal="true" aria-labelledby="delete-preset-title">
      <div className="modal-box text-base-content">
        <h3 id="delete-preset-title" className="text-lg font-bold">
          Delete Preset
        </h3>
        <p className="py-4">
          Are you sure you want to delete the preset "{name}"? This action cannot be undone.
        </p>
        <div className="modal-action">
          <button type="button" className="btn" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn btn-error" onClick={onDelete}>
            Delete
          </button>
        </div>
      </div>
    </div>
  );
}
